/*
 * Keeps the application pointer given at construction and returns it unchanged.
 */
#include "applicationcomponent.h"

ApplicationComponent::ApplicationComponent(IApplication *app)
    : m_app {app}
{
}

IApplication *ApplicationComponent::app() const
{
    return m_app;
}
