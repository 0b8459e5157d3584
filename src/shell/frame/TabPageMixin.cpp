/*
 * Turns changes of the router's tab name into show and hide signals for one page, from bind until
 * unbind or destruction.
 */
#include "shell/frame/TabPageMixin_p.h"

#include "core/AppRouter.h"

void TabPageMixin::setTabName(const QString &name)
{
    if (m_tabName == name)
        return;
    m_tabName = name;
    emit tabNameChanged();
}

void TabPageMixin::bind(const QString &name)
{
    if (!name.isEmpty())
        setTabName(name);
    // Starts from the current tab, so that the next change can tell whether this page was the one
    // left.
    setLastName(AppRouter::tabPageName());
    if (!m_connection) {
        m_connection = connect(AppRouter::instance(), &AppRouter::tabPageNameChanged, this,
                               &TabPageMixin::onTabPageNameChanged);
        emit boundChanged();
    }
    emit show();
}

void TabPageMixin::unbind()
{
    if (!m_connection)
        return;
    disconnect(m_connection);
    m_connection = {};
    emit boundChanged();
}

void TabPageMixin::onTabPageNameChanged()
{
    const QString value = AppRouter::tabPageName();
    const QString previous = m_lastName;
    // lastName first: a hook that switches the tab again sees this change as the last one.
    setLastName(value);
    // With tabName "contact", going from "index" to "contact" emits show, from "contact" to
    // "index" hide, and from "index" to "my" nothing.
    if (value == m_tabName)
        emit show();
    else if (previous == m_tabName)
        emit hide();
}

void TabPageMixin::setLastName(const QString &name)
{
    if (m_lastName == name)
        return;
    m_lastName = name;
    emit lastNameChanged();
}
