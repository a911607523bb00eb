#pragma once

class IApplication;

// Gives the web layer the application's interface without the class.
class ApplicationComponent
{
public:
    explicit ApplicationComponent(IApplication *app);
    virtual ~ApplicationComponent() = default;

    virtual IApplication *app() const;

private:
    IApplication *const m_app; // not owned
};
