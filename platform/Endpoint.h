// Window messages between programs, in place of FindWindow and PostMessage/SendMessage.
// A program opens an endpoint under its window title; others find it by title and post or send
// WM_USER+n messages with two integer parameters. Only peers of the same user are heard.
// The endpoint's id is the "window handle" passed between programs (a positive 31-bit number).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace oku {

struct WindowMessage {
    uint32_t msg = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t from = 0;  // sender's endpoint id, 0 when it has none
    bool wantsReply = false;
};

class Endpoint {
public:
    // Runs on the endpoint's listener thread; the result goes back to a sender that waits for it.
    using Handler = std::function<int64_t(const WindowMessage&)>;

    Endpoint() = default;
    ~Endpoint();
    Endpoint(const Endpoint&) = delete;
    Endpoint& operator=(const Endpoint&) = delete;

    // Starts listening; with a non-empty title, other programs find it by that title.
    bool open(std::string_view title, Handler handler);
    void close();  // stops and joins the listener; the title is released
    bool isOpen() const { return fd_ >= 0; }
    uint32_t id() const { return id_; }
    const std::string& title() const { return title_; }

    // The id of the live endpoint holding `title`, if any.
    static std::optional<uint32_t> find(std::string_view title);
    static bool exists(uint32_t id);
    // Delivers and returns at once (true when the peer took it).
    static bool post(uint32_t id, uint32_t msg, int64_t wParam, int64_t lParam, uint32_t from = 0);
    // Delivers and waits for the handler's result.
    static std::optional<int64_t> send(uint32_t id, uint32_t msg, int64_t wParam, int64_t lParam, int timeoutMs = 5000,
                                       uint32_t from = 0);
    // By title: find, then post or send.
    static bool postTo(std::string_view title, uint32_t msg, int64_t wParam, int64_t lParam, uint32_t from = 0);
    static std::optional<int64_t> sendTo(std::string_view title, uint32_t msg, int64_t wParam, int64_t lParam,
                                         int timeoutMs = 5000, uint32_t from = 0);

private:
    void listen();
    void serve(int conn);

    int fd_ = -1;
    int wakeFd_ = -1;
    uint32_t id_ = 0;
    std::string title_;
    std::string titleLink_;
    Handler handler_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace oku
