#include "platform/DeviceOwnerAuthentication.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <vector>

namespace {

// Answers no prompt: only pam_start and pam_end run, which ask nothing.
int silentConversation(int, const struct pam_message**, struct pam_response** response, void*) {
    *response = nullptr;
    return PAM_CONV_ERR;
}

std::vector<char> entryBuffer() {
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? size_t(size) : 16384);
}

}  // namespace

QString DeviceOwnerAuthentication::currentUserName() {
    std::vector<char> buffer = entryBuffer();
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return QString::fromLocal8Bit(found->pw_name);
}

DeviceOwnerAuthentication::PasswordState DeviceOwnerAuthentication::passwordStateOf(
    const QString& passwdField, const std::optional<QString>& shadowField) {
    auto stateOfHash = [](const QString& hash) {
        if (hash.isEmpty() || hash.startsWith(QLatin1Char('!')) || hash.startsWith(QLatin1Char('*')))
            return PasswordState::notSet;
        return PasswordState::set;
    };
    if (passwdField != QLatin1String("x")) return stateOfHash(passwdField);
    if (shadowField) return stateOfHash(*shadowField);
    return PasswordState::unknown;
}

DeviceOwnerAuthentication::PasswordState DeviceOwnerAuthentication::currentPasswordState() {
    std::vector<char> buffer = entryBuffer();
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return PasswordState::notSet;
    const QString passwdField = QString::fromLocal8Bit(found->pw_passwd ? found->pw_passwd : "");

    std::optional<QString> shadowField;
    std::vector<char> shadowBuffer = entryBuffer();
    struct spwd shadowEntry {};
    struct spwd* shadowFound = nullptr;
    if (getspnam_r(found->pw_name, &shadowEntry, shadowBuffer.data(), shadowBuffer.size(), &shadowFound) == 0 &&
        shadowFound)
        shadowField = QString::fromLocal8Bit(shadowFound->sp_pwdp ? shadowFound->sp_pwdp : "");
    return passwordStateOf(passwdField, shadowField);
}

bool DeviceOwnerAuthentication::pamAcceptsUser(const QString& userName) {
    if (userName.isEmpty()) return false;
    const struct pam_conv conversation = {&silentConversation, nullptr};
    pam_handle_t* handle = nullptr;
    const QByteArray user = userName.toLocal8Bit();
    const int started = pam_start("login", user.constData(), &conversation, &handle);
    if (handle) pam_end(handle, started);
    return started == PAM_SUCCESS;
}

bool DeviceOwnerAuthentication::canAuthenticateOwner() {
    if (!pamAcceptsUser(currentUserName())) return false;
    return currentPasswordState() != PasswordState::notSet;
}
