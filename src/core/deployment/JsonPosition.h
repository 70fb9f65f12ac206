#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Where a value of a JSON text stands, for an error that names a line and a
// column. The text is valid JSON (it was parsed before); a step is a key (a
// QString) or a list's index (an int); the last step found is the answer.
struct JsonPosition {
    int line = 0;   // from 1; 0: not found
    int column = 0; // characters, from 1
};

// Where the last step's key begins (its quote) or, for an index, its value.
// A key given twice is found where it is last, as the parser keeps it.
JsonPosition json_position(const QByteArray &json, const QVariantList &path);
