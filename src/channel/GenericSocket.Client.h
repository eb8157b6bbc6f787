#pragma once
// The client half of the socket library.
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "channel/GenericSocket.h"
#include "channel/LineConnection.h"

namespace vorn {

class TSocketClient : public iSocketClient, public std::enable_shared_from_this<TSocketClient> {
public:
    static std::shared_ptr<TSocketClient> New();
    ~TSocketClient() override;

    std::shared_ptr<iSocketClient> RegisterCallback(const std::string& Param, TSocketResponse CallbackProcedure) override;
    std::shared_ptr<iSocketClient> Connect() override;
    std::shared_ptr<iSocketClient> Connect(const std::string& vHost, int vPort) override;
    std::shared_ptr<iSocketClient> Connect(const std::string& vHost, int vPort, const std::string& Name) override;
    std::shared_ptr<iSocketClient> Disconnet() override;
    bool Connected() const override { return FConnected; }
    std::shared_ptr<iSocketClient> Host(const std::string& vHost) override;
    std::shared_ptr<iSocketClient> Port(int vPort) override;

    // The wait between reconnection attempts, and the reader's wait for data.
    static constexpr int kReconnectMillis = 1500;
    static constexpr int kReadWaitMillis = 10;

private:
    TSocketClient();
    bool TryConnect();           // one attempt; starts the reading thread on success
    void ReadLoop(std::shared_ptr<LineConnection> connection);
    void ReconnectLoop();
    void DropConnection();       // closes the connection and marks the client disconnected
    void JoinThreads();

    std::map<std::string, TSocketResponse> FCallbacks;
    std::shared_ptr<LineConnection> FClient;
    std::atomic<bool> FConnected{false};
    std::string FHost;
    int FPort = 0;
    std::string FName;

    std::mutex mutex_;             // guards FClient and the thread objects
    std::thread reader_;
    std::thread reconnector_;
    std::atomic<bool> reconnecting_{false};
    std::atomic<bool> stopped_{false};
};

}  // namespace vorn
