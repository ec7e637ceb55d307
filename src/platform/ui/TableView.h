#pragma once

#include "platform/ui/IndexPath.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <optional>

class QFrame;
class QVBoxLayout;
class TableViewCell;

// A scrolling table of sections, each with an optional header, its rows and
// an optional footer. Rows are widgets (TableViewCell) made by the data
// source on reloadData(), which suits settings-like tables of a few dozen rows
// with controls in them; long lists use a QListView with a delegate instead.
class TableView : public QScrollArea {
    Q_OBJECT
public:
    enum class Style { Plain, Grouped, InsetGrouped };
    // A header or footer height that follows its text.
    static constexpr int automaticDimension = -1;

    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual int numberOfSections(const TableView* tableView) const;
        virtual int numberOfRows(const TableView* tableView, int section) const = 0;
        virtual TableViewCell* cellForRow(TableView* tableView, const IndexPath& indexPath) = 0;
        virtual QString titleForHeader(const TableView* tableView, int section) const;
        virtual QString titleForFooter(const TableView* tableView, int section) const;
    };

    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void didSelectRow(TableView* tableView, const IndexPath& indexPath);
        // Right-click, the Menu key or Shift+F10 on a row; globalPos is where a menu opens.
        virtual void contextMenuRequested(TableView* tableView, const IndexPath& indexPath, const QPoint& globalPos);
        // The row's info button (DetailDisclosureButton accessory).
        virtual void accessoryButtonTapped(TableView* tableView, const IndexPath& indexPath);
        // Delete on a row deletes it only where this says so (default: nowhere).
        virtual bool canDeleteRow(const TableView* tableView, const IndexPath& indexPath) const;
        virtual void commitDeleteRow(TableView* tableView, const IndexPath& indexPath);
        virtual int heightForHeader(const TableView* tableView, int section) const;
        virtual int heightForFooter(const TableView* tableView, int section) const;
    };

    explicit TableView(Style style = Style::InsetGrouped, QWidget* parent = nullptr);
    ~TableView() override;

    Style style() const { return m_style; }
    void setDataSource(DataSource* dataSource) { m_dataSource = dataSource; }
    void setDelegate(Delegate* delegate) { m_delegate = delegate; }

    // Asks the data source for everything again; keeps the scroll position.
    void reloadData();
    int reloadCount() const { return m_reloadCount; }
    // Asks the data source for these rows only and puts the new rows in
    // place of the old ones. The keyboard focus stays where it was: on the
    // row, or on the same control within it. The old rows go on the next
    // turn of the event loop, so a row's own control may ask for its reload.
    void reloadRows(const QList<IndexPath>& indexPaths);
    // The rows of these sections; a section whose row count changed reloads
    // the whole table.
    void reloadSections(const QList<int>& sections);

    int numberOfSections() const { return static_cast<int>(m_sections.size()); }
    int numberOfRows(int section) const;
    TableViewCell* cellForRow(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRow(const std::optional<IndexPath>& indexPath);

    // Rows open on a double-click (Return and Space still open them); a
    // single click only focuses. Applies from the next reload.
    void setActivatesOnDoubleClick(bool doubleClick) { m_activatesOnDoubleClick = doubleClick; }
    // Scrolls the row into the middle of the view and flashes it.
    void flashRow(const IndexPath& indexPath);
    void scrollToRow(const IndexPath& indexPath);
    // The data source has already dropped the row: fades it out, then reloads.
    void deleteRow(const IndexPath& indexPath, bool fade = true);

    // Footer height for sections whose delegate gives automaticDimension.
    int sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(int height) { m_sectionFooterHeight = height; }
    int estimatedSectionFooterHeight() const { return m_estimatedSectionFooterHeight; }
    void setEstimatedSectionFooterHeight(int height) { m_estimatedSectionFooterHeight = height; }

signals:
    void rowActivated(const IndexPath& indexPath);

protected:
    // Home and End reach the first and the last row, the page keys a view's
    // height of rows; keys a row's own control takes never get here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Section {
        QList<QPointer<TableViewCell>> cells;
        QPointer<QFrame> group;
    };
    QWidget* makeCaption(const QString& text, int height, bool header);
    // The row that holds the keyboard focus comes into view, whatever moved it there.
    void showFocusedRow(QWidget* focused);
    QList<TableViewCell*> focusableCells() const;
    void wireCell(TableViewCell* cell);

    Style m_style;
    DataSource* m_dataSource = nullptr;
    Delegate* m_delegate = nullptr;
    QWidget* m_body = nullptr;
    QList<Section> m_sections;
    std::optional<IndexPath> m_selected;
    int m_sectionFooterHeight = automaticDimension;
    int m_estimatedSectionFooterHeight = 0;
    int m_reloadCount = 0;
    bool m_activatesOnDoubleClick = false;
    QMetaObject::Connection m_focusWatch;
};
