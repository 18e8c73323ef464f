#pragma once

#include <QString>

// What the configuration document says about a newer program and a newer updater.
struct TUpDateInfo {
    bool isplayer = false; // a newer version of the program exists
    QString PlayerUrl;     // its package
    bool isforce = false;  // moving to it is obligatory
    quint32 Playercrc = 0; // CRC-32 of its package; 0 = not checked
    bool isupdate = false; // the updater must be fetched
    QString UpdateUrl;     // the updater's package
    quint32 Updatecrc = 0; // CRC-32 of the updater's package; 0 = not checked
};
