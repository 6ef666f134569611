#pragma once

#include <QJsonValue>
#include <QString>

// Values of the options file in the text fields of a page, both ways: what a field shows of a
// value, also of one the program cannot use, and what a typed text comes to, for the same rules
// that judge the file.
namespace FieldText {

// A number as typed: blanks around it, "." or "," as the decimal point. Anything else, also an
// infinite number, stays the text it is, so that a rule can say why it cannot be used.
QJsonValue number(const QString& aText);

// A number as short as it reads back the same ("0.5", "22"), a text as it is, anything else as
// JSON; an absent value as nothing.
QString of(const QJsonValue& aValue);

} // namespace FieldText
