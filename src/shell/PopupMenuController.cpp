/*
 * Holds the wanted-open flag, storing it before each notification so handlers read the new value.
 */
#include "shell/PopupMenuController_p.h"

void PopupMenuController::showMenu()
{
    m_showing = true;
    emit changed();
}

void PopupMenuController::hideMenu()
{
    m_showing = false;
    emit changed();
}
