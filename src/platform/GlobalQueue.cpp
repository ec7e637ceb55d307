#include "platform/GlobalQueue.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

int poolPriority(QualityOfService qos) {
    switch (qos) {
    case QualityOfService::background: return 0;
    case QualityOfService::utility: return 1;
    case QualityOfService::defaultQoS: return 2;
    case QualityOfService::userInitiated: return 3;
    case QualityOfService::userInteractive: return 4;
    }
    return 2;
}

}  // namespace

void GlobalQueue::async(QualityOfService qos, std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work), poolPriority(qos));
}

void GlobalQueue::mainAsync(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}
