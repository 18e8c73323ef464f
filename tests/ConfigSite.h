#pragma once

// A loopback service site that serves the configuration document, enciphered as the real site does,
// and points the program (VORKA_SERVICE_URL) at itself. Every test that runs the main window uses one:
// the program ends itself when the document cannot be read. A process fixes its service address once,
// so a test program shares one site (Shared) and each test sets what it serves.

#include "LoopbackSite.h"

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
    }
    static ConfigSite& Shared()
    {
        static ConfigSite site;
        return site;
    }
    void ServeDocument(const QString& xml)
    {
        Serve(QStringLiteral("soft/kwep/config.txt"), {200, Encipher(xml)});
    }
    static QByteArray Encipher(const QString& xml)
    {
        return newdes::EncipherStream(xml.toUtf8(), BuiltinSettings::Value(Builtin::ConfigKey).toLatin1());
    }
};
