/*
 * Holds one process-wide SettingsFields for the main window, copied in by setMainWindow and out by
 * mainWindow. get and set touch a switch only when the fields are valid, the row is in range and
 * its switch pointer is non-null. Otherwise get gives false.
 */
#include "settings/settingsfields.h"

namespace {
SettingsFields& mainWindowFields()
{
    static SettingsFields fields;
    return fields;
}
} // namespace

void SettingsFields::set(int row, bool value) const
{
    if (valid() && row >= 0 && row < count && switches[row])
        switches[row]->store(value);
}

bool SettingsFields::get(int row) const
{
    return valid() && row >= 0 && row < count && switches[row] && switches[row]->load();
}

void SettingsFields::setMainWindow(const SettingsFields& fields) { mainWindowFields() = fields; }

SettingsFields SettingsFields::mainWindow() { return mainWindowFields(); }
