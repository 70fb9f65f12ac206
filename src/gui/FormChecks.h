#pragma once

// The checks OK makes of the form before a run, on the texts of its fields
// alone: the window hands them over and shows the refusal, or keeps what
// passed. Nothing here knows a widget, so the checks run without a window.

#include <QString>

#include <variant>

// The form's fields as typed. The address is the field's text with its
// mask's dots, "..." when nothing was typed.
struct RunForm {
    QString ip;
    QString port;
    QString sn;
    QString user;
    QString password;
    QString model; // the model box's current text
    QString mark;  // the remarks
    QString customer;
    QString region;
    QString email;
    QString testers;
};

// The form's values once every check passed: trimmed, except the model,
// which goes to the scripts as the box shows it.
struct CheckedForm {
    QString ip;
    QString port; // as typed, trimmed
    int portNumber = 0;
    QString sn;
    QString user;
    QString password;
    QString model;
    QString mark; // "NULL" when nothing was typed: the scripts take the word
    QString customer;
    QString region;
    QString email;
    QString testers;
    // The run information every script of the run receives.
    QString runInformation;
};

// Why the form was refused, in the words of the error box.
struct FormRefusal {
    QString english;
    QString chinese;
};

using FormCheck = std::variant<CheckedForm, FormRefusal>;

// Checks the fields in the form's order (address, port, SN, user, password,
// customer, region, e-mail, testers, then whether GBK can carry the remarks,
// customer, region and testers) and refuses at the first that fails. The
// address must be the one spelling of a device's address: the field lets
// "010" through, which the system would read as octal, another device.
FormCheck checkRunForm(const RunForm &form);
