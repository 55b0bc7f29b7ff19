// The hub's life: settings, the resource monitor, the library instance and the
// hub's own virtual clients, the server, serving by signals, and the way down.
#ifndef NORVA_HUB_HUB_H
#define NORVA_HUB_HUB_H

#include "HubOptions.h"
#include "MonitorClient.h"

#include <memory>
#include <string>
#include <vector>

class CIpc;

namespace norva {
namespace hub {

class CHub {
public:
    explicit CHub(const HubOptions& options);
    CHub(const CHub&) = delete;
    CHub& operator=(const CHub&) = delete;

    // Serves until a stop request (see Signals.h). The exit status: 0 after a stop, 1 when the
    // server could not start.
    int Run();

private:
    // Before any thread starts: the environment is not thread-safe.
    void ApplySettings() const;
    void CreateInstances();
    void ReleaseInstances();
    void Serve() const;
    bool LoadPolicy();
    void ReloadPolicy() const;

    HubOptions m_options;
    std::string m_strPolicyFile;  // of --policy or NORVA_IPC_POLICY; empty when none
    CIpc* m_pIpc = nullptr;
    std::vector<std::unique_ptr<CIpcClientPriIntf>> m_vecVirtualClient;
};

}  // namespace hub
}  // namespace norva

#endif
