#pragma once

// Runs an action when the scope is left, by a return or by an exception, so
// that resources are released on every exit path.

#include <functional>
#include <utility>

class ScopeGuard
{
public:
    explicit ScopeGuard(std::function<void()> action) : m_action(std::move(action)) {}
    ~ScopeGuard() noexcept
    {
        if (m_action) {
            m_action();
        }
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    std::function<void()> m_action;
};
