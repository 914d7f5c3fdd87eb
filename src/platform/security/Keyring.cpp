/*
 * Carries out keyring operations as blocking libsecret calls and turns their results into
 * KeyringStatus numbers. The four operations use one schema and the same service and account
 * attributes, so an item stored by add is what find, read and remove look up. A reported GError
 * goes through failed, which logs it, frees it and picks the status. The keyring object holds no
 * state of its own; add calls find first to detect an existing item.
 */
#include "platform/security/Keyring.h"

#include <libsecret/secret.h>

#include "platform/foundation/Logger.h"

namespace platform {

namespace {

// Built on first use and shared by later calls.
const Logger& log() {
    static const Logger l("keyring");
    return l;
}

// The static storage keeps the returned pointer valid for the calls that receive it. The entry
// with a null name ends the attribute list.
const SecretSchema* schema() {
    // Matched by attributes alone, so an item written by another client under the same names counts.
    static const SecretSchema s = {
        "app.vantor.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Error codes are numbered separately in each domain, so the domain is tested before the code. A
// cancelled I/O operation becomes userCanceled, -128; errors without a case of their own become
// notAvailable.
std::int32_t statusOf(const GError* error) {
    if (!error) return KeyringStatus::success;
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) return KeyringStatus::interactionNotAllowed;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return KeyringStatus::itemNotFound;
    }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) return KeyringStatus::userCanceled;
    return KeyringStatus::notAvailable;
}

// Takes ownership of `raw`, which must not be null because its message is read. It is freed on
// return, so callers must not touch the error afterwards.
std::int32_t failed(const char* what, GError* raw) {
    ErrorPtr error(raw);
    auto status = statusOf(error.get());
    // The message names the bus or the service, never a secret.
    log().notice(what, " failed: ", error->message, " (", status, ")");
    return status;
}

// Returns a new table that the caller must unref. The closing nullptr ends the list of name and
// value pairs.
GHashTable* attributes(const std::string& service, const std::string& account) {
    return secret_attributes_build(schema(), "service", service.c_str(), "account", account.c_str(), nullptr);
}

class SecretServiceKeyring final : public Keyring {
public:
    std::int32_t find(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        // Returns a reference that is released after the search. SECRET_SERVICE_NONE asks for no
        // session or collections to be loaded in advance.
        SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (!secrets) return failed("connecting", error);
        GHashTable* attrs = attributes(service, account);
        // SECRET_SEARCH_ALL without UNLOCK: locked items are listed, nothing is prompted for.
        GList* items = secret_service_search_sync(secrets, schema(), attrs, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(attrs);
        g_object_unref(secrets);
        // Checked through `error`, since a null list is also the normal answer when nothing
        // matches.
        if (error) return failed("searching", error);
        std::int32_t status = KeyringStatus::itemNotFound;
        // One unlocked match is enough for success, whatever the order: locked then unlocked goes
        // from interactionNotAllowed to success, and a later locked item cannot lower it again.
        for (GList* l = items; l; l = l->next) {
            bool locked = secret_item_get_locked(SECRET_ITEM(l->data));
            if (!locked) status = KeyringStatus::success;
            else if (status == KeyringStatus::itemNotFound) status = KeyringStatus::interactionNotAllowed;
        }
        // Frees the list and drops the reference held on each item.
        g_list_free_full(items, g_object_unref);
        return status;
    }

    Item read(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service.c_str(),
                                                                "account", account.c_str(), nullptr);
        // Starts with status itemNotFound and no bytes, which is the answer given below when there
        // is no value.
        Item item;
        if (error) {
            item.status = failed("reading", error);
            return item;
        }
        if (!value) return item;  // not found, or the unlock prompt was dismissed
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The pointer from secret_value_get belongs to `value`, so the bytes are copied before the
        // unref.
        item.value = security::SecretBytes(reinterpret_cast<const std::uint8_t*>(bytes), length);
        item.status = KeyringStatus::success;
        secret_value_unref(value);  // libsecret wipes its own copy
        return item;
    }

    std::int32_t add(const std::string& service, const std::string& account, const std::string& label,
                     const std::uint8_t* bytes, std::size_t size) override {
        // Storing under the same attributes would replace the existing item, so presence is
        // checked first. A locked item counts as present. Any other status goes on to the store
        // call, which reports its own error.
        auto present = find(service, account);
        if (present == KeyringStatus::success || present == KeyringStatus::interactionNotAllowed)
            return KeyringStatus::duplicateItem;
        GError* error = nullptr;
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(bytes), static_cast<gssize>(size),
                                              "application/octet-stream");
        gboolean ok = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        nullptr, &error, "service", service.c_str(), "account",
                                                        account.c_str(), nullptr);
        // Drops our reference once the store call is done, before the branches, so both outcomes
        // release it.
        secret_value_unref(value);
        if (error) return failed("adding", error);
        // No error and yet no success is taken as a dismissed prompt.
        return ok ? KeyringStatus::success : KeyringStatus::userCanceled;
    }

    std::int32_t remove(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service.c_str(), "account",
                                                      account.c_str(), nullptr);
        if (error) return failed("removing", error);
        // False without an error means that nothing was removed.
        return removed ? KeyringStatus::success : KeyringStatus::itemNotFound;
    }
};

}  // namespace

std::shared_ptr<Keyring> Keyring::secretService() { return std::make_shared<SecretServiceKeyring>(); }

}  // namespace platform
