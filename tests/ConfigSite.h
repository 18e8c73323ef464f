#pragma once

// A loopback service site that serves the configuration document, enciphered and signed as the real
// site does, and points the program (VORKA_SERVICE_URL) at itself. It signs with the test vendor's key
// (the one TestVendor makes by default), which the program is told to trust (VORKA_VENDOR_PUBLIC_KEY). Every
// test that runs the main window uses one: the program ends itself when the document cannot be read. A
// process fixes its service address once, so a test program shares one site (Shared) and each test sets what
// it serves.

#include "LoopbackSite.h"

#include "TPackageSigner.h"
#include "base/BuiltinSettings.h"
#include "net/newdes.h"

class ConfigSite : public LoopbackSite {
public:
    // A document that offers nothing newer than the program.
    static constexpr const char* NoUpdate =
        R"(<config><version><brelm ver="1.5" info="" crc="0"></brelm></version></config>)";

    explicit ConfigSite(const QString& xml = QString::fromUtf8(NoUpdate))
    {
        ServeDocument(xml);
        qputenv("VORKA_SERVICE_URL", Url().toUtf8());
        qputenv("VORKA_VENDOR_PUBLIC_KEY", TPackageSigner::PublicKeyOf(Seed()).toHex());
    }
    static ConfigSite& Shared()
    {
        static ConfigSite site;
        return site;
    }
    void ServeDocument(const QString& xml)
    {
        Serve(QStringLiteral("soft/kwep/config.txt"), {200, Encipher(xml)});
        Serve(QStringLiteral("soft/kwep/config.txt.sig"), {200, Signature(xml.toUtf8())});
    }
    // The test vendor's private key (TestVendor's default) and a signature line under it.
    static QByteArray Seed() { return QByteArray(32, 7); }
    static QByteArray Signature(const QByteArray& document)
    {
        return TPackageSigner::Sign(document, Seed()).toHex() + '\n';
    }
    static QByteArray Encipher(const QString& xml)
    {
        return newdes::EncipherStream(xml.toUtf8(), BuiltinSettings::Value(Builtin::ConfigKey).toLatin1());
    }
};
