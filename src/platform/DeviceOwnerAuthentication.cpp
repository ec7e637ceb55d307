/*
 * Checks the effective user's login password through PAM and runs the asynchronous exchange that
 * obtains it. evaluate() starts on a pool thread, asks PAM whether it takes the user, then shows
 * the installed prompt on the main thread. Each password typed there goes back to the pool for
 * checkPassword(), and the prompt's finish call sends the reply from the pool. The prompt and the
 * test settings sit in one process-wide struct behind a mutex; code copies what it needs and lets
 * go of the lock before calling PAM or a callback.
 */
#include "platform/DeviceOwnerAuthentication.h"

#include "platform/GlobalQueue.h"
#include "platform/PlatformLog.h"

#include <security/pam_appl.h>

#include <pwd.h>
#include <shadow.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

struct OwnerAuthenticationSetup {
    // Guards every field below: setters and pool jobs may run on different threads. It is not
    // recursive, so a holder must not call startOwnerPam(), which takes it too.
    std::mutex lock;
    DeviceOwnerAuthentication::PasswordPrompt prompt;
    std::optional<QByteArray> serviceName;
    std::optional<QByteArray> configurationFolder;
    // Three states: empty runs the real checks, while a stored false is an answer like true.
    // Readers therefore test whether it is set before they look at the value.
    std::optional<bool> canAuthenticateOverride;
};

OwnerAuthenticationSetup& ownerAuthenticationSetup() {
    // Built on the first call, which C++ makes thread-safe, so callers do not depend on the order
    // of static initialisation.
    static OwnerAuthenticationSetup setup;
    return setup;
}

// pam_start with the service and configuration folder in force.
int startOwnerPam(const QByteArray& user, const struct pam_conv* conversation, pam_handle_t** handle) {
    std::optional<QByteArray> service;
    std::optional<QByteArray> folder;
    {
        // Both values are copied under one lock, so a service is never paired with the folder of
        // another configuration. The lock ends before PAM starts reading its files.
        OwnerAuthenticationSetup& setup = ownerAuthenticationSetup();
        std::lock_guard guard(setup.lock);
        service = setup.serviceName;
        folder = setup.configurationFolder;
    }
    const QByteArray serviceName = service.value_or(QByteArray(DeviceOwnerAuthentication::pamServiceName));
    return pam_start_confdir(serviceName.constData(), user.constData(), conversation,
                             folder ? folder->constData() : nullptr, handle);
}

void wipeBytes(void* data, size_t size) {
    // A plain memset just before a free may be optimised away; explicit_bzero is not.
    if (data && size) explicit_bzero(data, size);
}

struct PasswordConversation {
    // Borrowed from the caller of checkPassword(), so it must stay alive until pam_authenticate
    // returns.
    const QByteArray* password = nullptr;
    QByteArray loginName;
    bool passwordGiven = false;
};

char* copyForPam(const QByteArray& bytes) {
    // PAM releases replies with free(), hence malloc and not new. An empty value still gives a
    // one-byte "" string, so null means only that memory ran out.
    char* copy = static_cast<char*>(std::malloc(size_t(bytes.size()) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    copy[bytes.size()] = '\0';
    return copy;
}

void freePamResponses(struct pam_response* responses, int count) {
    for (int i = 0; i < count; ++i) {
        // Slots not filled yet are null, because the array comes from calloc; a half-answered
        // batch can be released at any point of the loop.
        if (!responses[i].resp) continue;
        wipeBytes(responses[i].resp, std::strlen(responses[i].resp));
        std::free(responses[i].resp);
    }
    std::free(responses);
}

// The password goes to the one hidden prompt PAM asks; a second one (a new
// password, a token of another module) is not ours to answer.
int passwordConversation(int count, const struct pam_message** messages, struct pam_response** response,
                         void* context) {
    *response = nullptr;
    // Checked before the cast to size_t, where a negative count would turn into a huge allocation.
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    auto* conversation = static_cast<PasswordConversation*>(context);
    auto* replies = static_cast<struct pam_response*>(std::calloc(size_t(count), sizeof(struct pam_response)));
    if (!replies) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const struct pam_message* message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            // The flag lives in the context, not in this call, so a second hidden prompt is
            // refused even when PAM sends it in a later round of the conversation.
            if (conversation->passwordGiven) {
                PlatformLog::write(QStringLiteral("Authentication asked for a second password; refused."));
                freePamResponses(replies, count);
                return PAM_CONV_ERR;
            }
            conversation->passwordGiven = true;
            replies[i].resp = copyForPam(*conversation->password);
            break;
        case PAM_PROMPT_ECHO_ON:
            replies[i].resp = copyForPam(conversation->loginName);
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            PlatformLog::write(QStringLiteral("Authentication: ") + QString::fromLocal8Bit(message->msg ? message->msg : ""));
            // Messages need no reply and leave resp null. A break here would reach the null check
            // below and report a memory failure.
            continue;
        default:
            freePamResponses(replies, count);
            return PAM_CONV_ERR;
        }
        if (!replies[i].resp) {
            freePamResponses(replies, count);
            return PAM_BUF_ERR;
        }
    }
    *response = replies;
    // Ownership of the array passes to PAM only here; the failing paths free it themselves and
    // leave *response null.
    return PAM_SUCCESS;
}

// Answers no prompt: only pam_start and pam_end run, which ask nothing.
int silentConversation(int, const struct pam_message**, struct pam_response** response, void*) {
    *response = nullptr;
    return PAM_CONV_ERR;
}

std::vector<char> entryBuffer() {
    // sysconf gives -1 when the system names no limit, hence the fallback size. The strings of an
    // entry point into this buffer, so it has to outlive the entry.
    const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::vector<char>(size > 0 ? size_t(size) : 16384);
}

}  // namespace

QString DeviceOwnerAuthentication::currentUserName() {
    std::vector<char> buffer = entryBuffer();
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A lookup without a match returns 0 and leaves found null, so both are tested.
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
    // "x" only points to the shadow file and must be sorted out before the hash test, which would
    // take it for a usable hash. So ("x", "!abc") gives notSet, ("x", no shadow field) gives
    // unknown, and an empty passwd field gives notSet whatever the shadow field holds.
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
    // A second buffer is needed: pw_name still points into the first one while getspnam_r fills
    // this one.
    std::vector<char> shadowBuffer = entryBuffer();
    struct spwd shadowEntry {};
    struct spwd* shadowFound = nullptr;
    // A refused or failed lookup leaves shadowField unset, which yields unknown for "x". An entry
    // without a password string becomes "" instead and yields notSet.
    if (getspnam_r(found->pw_name, &shadowEntry, shadowBuffer.data(), shadowBuffer.size(), &shadowFound) == 0 &&
        shadowFound)
        shadowField = QString::fromLocal8Bit(shadowFound->sp_pwdp ? shadowFound->sp_pwdp : "");
    return passwordStateOf(passwdField, shadowField);
}

const char* const DeviceOwnerAuthentication::pamServiceName = "login";

bool DeviceOwnerAuthentication::pamAcceptsUser(const QString& userName) {
    if (userName.isEmpty()) return false;
    const struct pam_conv conversation = {&silentConversation, nullptr};
    pam_handle_t* handle = nullptr;
    const QByteArray user = userName.toLocal8Bit();
    const int started = startOwnerPam(user, &conversation, &handle);
    if (handle) pam_end(handle, started);
    // Success means that PAM could set up the service for this name, not that the account has a
    // password; canAuthenticateOwner() asks for that separately.
    return started == PAM_SUCCESS;
}

bool DeviceOwnerAuthentication::canAuthenticateOwner() {
    {
        // The block drops the lock before pamAcceptsUser(), which locks the same mutex through
        // startOwnerPam() and would otherwise deadlock.
        OwnerAuthenticationSetup& setup = ownerAuthenticationSetup();
        std::lock_guard guard(setup.lock);
        if (setup.canAuthenticateOverride) return *setup.canAuthenticateOverride;
    }
    if (!pamAcceptsUser(currentUserName())) return false;
    return currentPasswordState() != PasswordState::notSet;
}

void DeviceOwnerAuthentication::setPasswordPrompt(PasswordPrompt prompt) {
    OwnerAuthenticationSetup& setup = ownerAuthenticationSetup();
    std::lock_guard guard(setup.lock);
    // An evaluation that has already copied the old prompt goes on with it; later ones see the new
    // one.
    setup.prompt = std::move(prompt);
}

void DeviceOwnerAuthentication::setPamConfigurationForTesting(std::optional<QByteArray> serviceName,
                                                              std::optional<QByteArray> configurationFolder) {
    OwnerAuthenticationSetup& setup = ownerAuthenticationSetup();
    std::lock_guard guard(setup.lock);
    setup.serviceName = std::move(serviceName);
    setup.configurationFolder = std::move(configurationFolder);
}

// Only canAuthenticateOwner() reads this; evaluate() still asks PAM. Passing nullopt brings the
// real checks back.
void DeviceOwnerAuthentication::setCanAuthenticateOwnerOverride(std::optional<bool> answer) {
    OwnerAuthenticationSetup& setup = ownerAuthenticationSetup();
    std::lock_guard guard(setup.lock);
    setup.canAuthenticateOverride = answer;
}

bool DeviceOwnerAuthentication::checkPassword(const QString& userName, const QByteArray& password) {
    if (userName.isEmpty()) return false;
    // Declared before the PAM handle is opened and alive past pam_end, since the conversation
    // reaches it through a raw pointer.
    PasswordConversation context;
    context.password = &password;
    context.loginName = userName.toLocal8Bit();
    const struct pam_conv conversation = {&passwordConversation, &context};
    pam_handle_t* handle = nullptr;
    int status = startOwnerPam(context.loginName, &conversation, &handle);
    // The flag makes PAM refuse an account with an empty password instead of letting it in. The
    // call blocks, and modules may delay after a wrong password, so evaluate() runs it on the
    // pool.
    if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
    if (handle) pam_end(handle, status);
    return status == PAM_SUCCESS;
}

void DeviceOwnerAuthentication::evaluate(const QString& localizedReason, Reply reply) {
    if (!reply) return;
    GlobalQueue::async(QualityOfService::userInitiated, [localizedReason, reply = std::move(reply)] {
        const QString userName = currentUserName();
        if (!pamAcceptsUser(userName)) {
            reply(false, QStringLiteral("Password authentication is not available for this account."));
            return;
        }
        PasswordPrompt prompt;
        {
            OwnerAuthenticationSetup& setup = ownerAuthenticationSetup();
            std::lock_guard guard(setup.lock);
            // Copied so that the prompt runs without the lock and may itself call the setters.
            prompt = setup.prompt;
        }
        if (!prompt) {
            reply(false, QStringLiteral("No password prompt is available."));
            return;
        }
        // May be called again after a wrong password: each call queues its own job and opens a new
        // PAM transaction.
        PasswordCheck check = [userName](QByteArray password, std::function<void(bool)> answer) {
            GlobalQueue::async(QualityOfService::userInitiated,
                               [userName, password = std::move(password), answer = std::move(answer)]() mutable {
                                   const bool accepted = checkPassword(userName, password);
                                   wipeBytes(password.data(), size_t(password.size()));
                                   GlobalQueue::mainAsync([answer = std::move(answer), accepted] { answer(accepted); });
                               });
        };
        // Shared by pointer because std::function copies its callable; all copies of finish must
        // see one flag. If the screen calls finish(true) and then finish(false) on closing, the
        // first exchange returns false and replies, the second returns true and is dropped.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        auto finish = [reply, finished](bool success) {
            if (finished->exchange(true)) return;
            // Queued rather than called directly, so the reply never runs inside the prompt's own
            // call to finish.
            GlobalQueue::async(QualityOfService::userInitiated, [reply, success] {
                if (success)
                    reply(true, std::nullopt);
                else
                    reply(false, QStringLiteral("Authentication was cancelled or failed."));
            });
        };
        // The pool job ends here without waiting for the user. From now on the reply depends on
        // the prompt calling finish; no timeout stands in for it.
        GlobalQueue::mainAsync([prompt = std::move(prompt), localizedReason, userName, check = std::move(check),
                                finish = std::move(finish)] { prompt(localizedReason, userName, check, finish); });
    });
}
