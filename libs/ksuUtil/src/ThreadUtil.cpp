/*
 * Runs run() on one std::thread and waits for it. m_thread holds the whole state, so an object can
 * be started again only after a join.
 */
#include "System.h"
#include "platform/KsuUtil.h"

#include <system_error>

namespace ksu {

CThreadUtil::CThreadUtil() = default;

CThreadUtil::~CThreadUtil() { waitForThreadFinish(); }

bool CThreadUtil::startThread()
{
    if (m_thread.joinable()) {
        return false;
    }
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CThreadUtil::waitForThreadFinish()
{
    // A thread cannot join itself, so a call from within run() returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

// Stays true after run() has returned, until the join.
bool CThreadUtil::IsThreadRunning() const { return m_thread.joinable(); }

uint64_t CThreadUtil::GetCurrentThreadId() { return sys::CurrentThreadId(); }

void CThreadUtil::SetThreadName(const char* pszName) { sys::SetCurrentThreadName(pszName); }

std::string CThreadUtil::GetThreadName() { return sys::CurrentThreadName(); }

}  // namespace ksu
