#pragma once

#include "platform/ui/ViewController.h"
#include "timeline/VCEntryDataSource.h"

#include <optional>

class QLabel;

// The cover of the open journal, page 0 of the entry pager: the journal's
// name, its entry count or a note that a filter is set, and the loading
// status in the footer (the product name once ready). One instance serves
// the whole process; the pager that shows it reparents it.
class EntryCoverViewControllerV3 : public ViewController, public VCEntryDataSourceUiDelegate {
    Q_OBJECT
public:
    static const QString kStoryboardIdentifier;  // "EntryCoverViewController"

    explicit EntryCoverViewControllerV3(QWidget* parent = nullptr);
    ~EntryCoverViewControllerV3() override;

    QLabel* titleLabel = nullptr;
    QLabel* secondaryLabel = nullptr;
    QLabel* tertiaryLabel = nullptr;
    QLabel* footerLabel = nullptr;

    // None: the model's current status.
    virtual void updateStatusText(const std::optional<VCEntryDataSourceStatus>& status = std::nullopt);
    virtual void updateCover();

    void entryDataSourceStatusDidChange(VCEntryDataSource& dataSource, const VCEntryDataSourceStatus& status) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitTitle();

    // The title as written; the label holds it fitted to the width.
    QString m_title;
};
