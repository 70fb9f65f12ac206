#pragma once

#include <QString>

// Whether `text` is a device address as the programs take one: an IPv4
// address in its one plain spelling, four decimal numbers 0-255 separated by
// dots, none with a leading zero ("0" itself is fine), and nothing else. The
// system's resolver reads other spellings as other addresses ("010" is octal
// 8, "127.1" and "2130706433" are 127.0.0.1), and the known-hosts file would
// hold one device under many names, each with a key of its own.
bool is_device_address(const QString &text);
