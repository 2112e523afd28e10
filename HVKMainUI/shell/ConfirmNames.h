// What a confirmation of an act that cannot be undone names under its question: the groups,
// computers, tasks, log entries or filter items the act will act on, so that the person sees
// which before answering. The caller names exactly what the act then takes (the same ids,
// read once before the question).
#pragma once

#include <QString>
#include <QStringList>

namespace ConfirmNames {

// (The labels of ConfirmNames.cpp are kept in this order.)
enum class Kind { Group, Computer, Task, Log, FilterItem };

// How many names a line shows before it counts the rest ("and 7 more").
constexpr int kShownNames = 5;

// One line of rich text naming the things of a kind, in name order (numbers by value):
// "Group: Walk Group 2",
// "Computers (3): AGENT1, AGENT2, AGENT3", "Computers (12): A, B, C, D, E and 7 more".
// The names are escaped; an empty list gives an empty line.
QString Line(Kind kind, const QStringList& names);

// The question (rich text, as the message box takes it) with the lines under it, a blank
// line between; the empty lines left out.
QString Question(const QString& question, const QStringList& lines);

}  // namespace ConfirmNames
