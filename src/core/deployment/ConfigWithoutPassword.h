#pragma once

#include <QByteArray>

#include <optional>

// What a job folder's config.json.remove keeps: the file as it was, byte for
// byte, but with the value of login.password replaced by "". The password has
// done its work by then, and the file stays behind in the folder.
//
// A file that is not valid JSON (one refused, or cut off) cannot say for sure
// which member is login.password, so there the value of every member named
// "password" is emptied, to the end of the file if its text never ends. A
// file that is not text in this system's encoding is searched as bytes.
// A file in an encoding other than UTF-8 comes back in UTF-8 with a byte-order
// mark, which every platform reads the same way.
//
// Nothing when there is no password to empty: the file can be kept as it is.
std::optional<QByteArray> config_without_password(const QByteArray &bytes);
