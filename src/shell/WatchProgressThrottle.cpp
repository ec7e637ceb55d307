/*
 * Turns load counts into fractions worth sending: a due report() uses up the acknowledgement,
 * acknowledge() restores it, and that flag picks the wait before the next one.
 */
#include "shell/WatchProgressThrottle.h"

#include "shell/DataTransferCommunicationHelper.h"

namespace {
constexpr double kAcknowledgedInterval = 1.0;
constexpr double kUnacknowledgedInterval = 10.0;
}  // namespace

std::optional<double> WatchProgressThrottle::report(int complete, int total, double now, Link link) {
    const double since = now - m_lastMessageTime;
    const bool due = complete == total || (m_acknowledged && since > kAcknowledgedInterval) ||
                     (!m_acknowledged && since > kUnacknowledgedInterval);
    if (!due) return std::nullopt;
    m_lastMessageTime = now;
    // Until acknowledge() hears back, a report 3 s after this one is dropped and one 11 s after it
    // is due.
    m_acknowledged = false;
    switch (link) {
    // An empty load, 0 of 0, is due at once and gives 1.0 instead of a division by zero.
    case Link::reachable: return total > 0 ? double(complete) / double(total) : 1.0;
    case Link::unreachable: m_acknowledged = true; return std::nullopt;
    case Link::notActivated: return std::nullopt;
    }
    return std::nullopt;
}

void WatchProgressThrottle::acknowledge(const QVariantMap& reply) {
    using Helper = DataTransferCommunicationHelper;
    const Helper::ParsedReply parsed = Helper::parseReplyPacketData(reply);
    if (parsed.reply.type == Helper::MessageType::acknowledgement && parsed.reply.data &&
        parsed.reply.data->typeId() == QMetaType::Bool && parsed.reply.data->toBool())
        m_acknowledged = true;
}
