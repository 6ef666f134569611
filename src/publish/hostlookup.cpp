/*
 * Turns a host into an address on the calling thread, which can still give up early. A numeric
 * host is returned as it stands; for a name, resolve starts one asynchronous request, then
 * alternates between a short wait and aStop until the resolver is done. A request ends in
 * freeLookup or, when it cannot be cancelled, in the g_abandoned list, which the mutex guards.
 */
#include "publish/hostlookup.h"

#include <netdb.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Name look-ups that were still running when their connection stopped: the resolver writes
// into them when it finishes, so they are freed only then.
std::mutex g_abandonedMutex;
std::vector<std::unique_ptr<gaicb>> g_abandoned;

void freeLookup(std::unique_ptr<gaicb>& aRequest)
{
    if (aRequest->ar_result)
        freeaddrinfo(aRequest->ar_result);
    aRequest.reset();
}

void abandonLookup(std::unique_ptr<gaicb> aRequest)
{
    std::lock_guard<std::mutex> lock(g_abandonedMutex);
    // The list is swept only here, so a look-up that finishes later stays until another one is
    // abandoned.
    for (auto it = g_abandoned.begin(); it != g_abandoned.end();) {
        if (gai_error(it->get()) == EAI_INPROGRESS) {
            ++it;
            continue;
        }
        freeLookup(*it);
        it = g_abandoned.erase(it);
    }
    g_abandoned.push_back(std::move(aRequest));
}

bool isNumeric(const QByteArray& aHost)
{
    addrinfo numeric{};
    numeric.ai_flags = AI_NUMERICHOST;
    addrinfo* parsed = nullptr;
    if (getaddrinfo(aHost.constData(), nullptr, &numeric, &parsed) != 0)
        return false;
    freeaddrinfo(parsed);
    return true;
}

} // namespace

namespace HostLookup {

QByteArray resolve(const QByteArray& aHost, bool aKeepName, const std::function<bool()>& aStop,
                   bool& aStopped)
{
    aStopped = false;
    // An address needs no look-up.
    if (isNumeric(aHost))
        return aHost;
    auto request = std::make_unique<gaicb>();
    std::memset(request.get(), 0, sizeof(gaicb));
    request->ar_name = aHost.constData();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    request->ar_request = &hints;
    gaicb* list[] = {request.get()};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0)
        return QByteArray();
    const timespec step{0, 100 * 1000 * 1000};
    while (gai_error(request.get()) == EAI_INPROGRESS) {
        if (aStop()) {
            // Any other answer means that the resolver was already working on the request or had
            // just finished it.
            if (gai_cancel(request.get()) != EAI_CANCELED)
                abandonLookup(std::move(request));
            else
                freeLookup(request);
            aStopped = true;
            return QByteArray();
        }
        // Returns early once the look-up is done; the step only bounds how late aStop is noticed.
        gai_suspend(list, 1, &step);
    }
    QByteArray address;
    if (gai_error(request.get()) == 0 && request->ar_result) {
        char text[NI_MAXHOST] = {};
        if (getnameinfo(request->ar_result->ai_addr, request->ar_result->ai_addrlen, text,
                        sizeof(text), nullptr, 0, NI_NUMERICHOST) == 0)
            address = aKeepName ? aHost : QByteArray(text);
    }
    freeLookup(request);
    return address;
}

} // namespace HostLookup
