// Owns one Win32 handle and closes it.
#ifndef KSUIPC_HANDLE_H
#define KSUIPC_HANDLE_H

#include <windows.h>

namespace ksu {

class CHandle {
public:
    explicit CHandle(HANDLE hHandle = INVALID_HANDLE_VALUE) : m_hHandle(hHandle) {}
    ~CHandle() { Reset(); }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;

    HANDLE Get() const { return m_hHandle; }
    // Both spellings of "no handle" occur: CreateFile fails with one, OpenProcess with the other.
    bool Valid() const { return m_hHandle != INVALID_HANDLE_VALUE && m_hHandle != nullptr; }
    HANDLE Release()
    {
        const HANDLE hHandle = m_hHandle;
        m_hHandle = INVALID_HANDLE_VALUE;
        return hHandle;
    }
    void Reset(HANDLE hHandle = INVALID_HANDLE_VALUE)
    {
        if (Valid()) {
            ::CloseHandle(m_hHandle);
        }
        m_hHandle = hHandle;
    }

private:
    HANDLE m_hHandle;
};

}  // namespace ksu

#endif
