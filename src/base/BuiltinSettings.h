#pragma once

#include <QString>

// Every value the program carries built in. Each can be overridden by an environment variable
// VORKA_<NAME> (NAME as in Name()), so tests and deployments can point elsewhere without a rebuild.
enum class Builtin {
    ServiceUrl,      // base address of the service site; every service path is appended to it
    CompanionUrl,    // base address of the companion packages
    ChatUrl,         // base address of the web chat link in the contact dialog
    ConfigKey,       // key of the enciphered configuration document (9 ASCII characters)
    FeedbackKey,     // key of the feedback link parameter (8 characters)
    StoreKey,        // key of the encrypted segment store Data/hddata.db
    AdminContact,    // administrator contact number
    VendorPublicKey, // Ed25519 public key (hex) that signs downloaded programs
    AppDir,          // program folder; empty means the folder of the running program file
    ProgramDir,      // folder of the programs the program starts; empty: the running program file's
};

namespace BuiltinSettings {
// The value in force: the environment override when set, else the built-in value.
QString Value(Builtin setting);
// The environment variable name, e.g. "VORKA_STORE_KEY".
QString EnvName(Builtin setting);
QString DefaultValue(Builtin setting);
// The built-in service address: the local site of the user who runs the program, on 127.0.0.1 and a
// port derived from the user id (20000 + uid % 40000), so every user's copy talks to a site of its own.
quint16 LocalSitePort();
QString LocalSiteUrl();
// Before the port became the user's own, every local site listened on 127.0.0.1:18086, and site folders
// made then still name that port in their documents. An address there (127.0.0.1 or localhost) is
// read as the user's own site, where nobody else can answer; any other address is returned as it is.
QString OnOwnLocalSite(const QString& address);
} // namespace BuiltinSettings
