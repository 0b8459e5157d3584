#pragma once

#include <QList>

// The per-user schema: the creation script of the current version, the ordered upgrade
// steps from older versions, and the lookup indexes (which older builds simply ignore).
namespace DbSchema {

struct Step
{
    int below;       // runs for a stored version below this one
    const char *sql; // one or more statements
};

const char *createScript();
const QList<Step> &upgradeSteps();
const char *indexScript();

} // namespace DbSchema
