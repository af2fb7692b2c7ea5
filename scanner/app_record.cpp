/*
 * Turns gathered facts into a list record, copying the row's columns and translating the type code
 * into a word.
 */
#include "scanner/app_record.h"

namespace pivra {

const char* AppTypeWord(int64_t appTypeCode) {
    switch (appTypeCode) {
        case 0: return "Desktop App";
        case 1: return "Menu Bar App";
        case 2: return "Background App";
        default: return "Unknown";
    }
}

AppRecord MakeRecord(AppFacts facts) {
    AppRecord record;
    record.DisplayName = facts.DisplayName;
    record.Version = facts.Version;
    record.AppType = AppTypeWord(facts.AppTypeCode);
    record.Architecture = facts.Architecture;
    record.InstallDate = facts.InstallDate;
    record.Size = facts.Size;
    // Comes last because the lines above still read facts, whose strings this move takes.
    record.Facts = std::move(facts);
    return record;
}

}  // namespace pivra
