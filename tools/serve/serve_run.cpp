// ddtool serve itself: the web server, its routes and the live-value poller (in the helper ddtool-serve).
#include "tools/serve/serve.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <iostream>
#include <thread>

#include "tools/serve/access.h"
#include "tools/serve/configurator.h"
#include "tools/serve/event_hub.h"
#include "tools/serve/http_api.h"
#include "tools/serve/worker_pool.h"

namespace ddc::tool {

using namespace ddc::tool::serve;

namespace {

// Connections served at once: far more than pages and idle connections that come and go, and
// bounded so that no flood of connections takes the machine's threads.
constexpr std::size_t kMaxWorkers = 256;

// Reads the live values at a steady pace until told to stop.
class Poller {
public:
    Poller(Configurator& config, std::chrono::milliseconds every)
        : thread_([this, &config, every] {
              std::unique_lock lock(m_);
              while (!cv_.wait_for(lock, every, [this] { return stop_; })) {
                  lock.unlock();
                  try {
                      config.poll();
                  } catch (const std::exception& e) {
                      std::cerr << "ddtool serve: live values: " << e.what() << '\n';
                  }
                  lock.lock();
              }
          }) {}
    ~Poller() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace

int run_serve(const GlobalOptions& g, const ServeOptions& opts) {
    struct {
        ListenAddress listen;
        bool require_token, stop_on_eof;
        int poll_ms;
    } o{parse_listen(opts.listen), opts.require_token, opts.stop_on_eof, opts.poll_ms};
    const bool token = token_needed(o.listen, o.require_token);

    // SIGINT and SIGTERM end the server cleanly; only the waiting thread below takes them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    EventHub events;
    WriterLease lease;
    Configurator config(g, events);

    httplib::Server server;
    // A worker per open connection, up to this many; idle connections are closed after 2 s and
    // a request that trickles in (or a page that stops reading) after 5 s without progress.
    server.new_task_queue = [] { return new WorkerPool(kMaxWorkers); };
    server.set_keep_alive_timeout(2);
    server.set_keep_alive_max_count(100);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    const int port = o.listen.port == 0 ? server.bind_to_any_port(o.listen.host)
                                        : (server.bind_to_port(o.listen.host, o.listen.port) ? o.listen.port : -1);
    if (port < 0) throw ToolError("serve: cannot listen on " + o.listen.authority(o.listen.port) + " (in use, or not an address of this machine)");
    AccessPolicy access(o.listen, port, token ? make_token() : std::string());
    ServeContext ctx{config, events, lease, access};
    install_routes(server, ctx);

    const std::string base = "http://" + o.listen.authority(port) + "/";
    std::cout << "ddtool serve: device " << config.device_name() << " at " << base << '\n';
    if (token)
        std::cout << "ddtool serve: this address needs a token; open " << base << "?token=" << access.token()
                  << " once in each browser (keep it private)\n";
    std::cout << "ddtool serve: Ctrl-C stops the server" << std::endl;

    if (o.stop_on_eof) {
        // A test (or a supervising program) holds our standard input: when it goes away, so do we.
        std::thread([] {
            while (std::cin.get() != std::char_traits<char>::eof()) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    // A stop that comes before the server has begun to listen (standard input already at its end)
    // finds nothing running to stop: ask again until the listening loop has ended.
    std::atomic<bool> ended{false};
    std::thread stopper([&server, &events, &stop_signals, &ended] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        events.close();
        while (!ended.load()) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    {
        Poller poller(config, std::chrono::milliseconds(o.poll_ms));
        server.listen_after_bind();
        ended = true;
        events.close();
    }
    // The server may have ended by itself; wake the waiting thread if it still waits.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    std::cout << "ddtool serve: stopped" << std::endl;
    return 0;
}

}  // namespace ddc::tool
