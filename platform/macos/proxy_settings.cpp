/*
 * Turns the macOS proxy settings into one proxy URL for a given target URL, or an empty string
 * when no proxy is to be used or none can be found. CFNetwork lists the candidates for the target
 * in order, and the first usable one wins. An automatic-configuration entry is run on the calling
 * thread's run loop, which can block the caller for about five seconds, and its answer goes
 * through the same selection once more.
 */
#include "platform/proxy_settings.h"

#include <CFNetwork/CFNetwork.h>
#include <CoreFoundation/CoreFoundation.h>
#include <SystemConfiguration/SystemConfiguration.h>

#include <string>

namespace pivra {

namespace {

// Releases a reference obtained under the Create/Copy rule at scope exit. CFRelease must not get
// null, hence the check; copying is deleted because two owners would release twice.
template <typename T>
struct Owned {
    T ref = nullptr;
    explicit Owned(T r) : ref(r) {}
    ~Owned() {
        if (ref) CFRelease(ref);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

std::string Text(CFStringRef s) {
    if (s == nullptr || CFGetTypeID(s) != CFStringGetTypeID()) return {};
    char buffer[1024];
    // Conversion fails when the UTF-8 text and its terminator exceed the buffer; the empty result
    // makes Choose skip that entry.
    if (!CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8)) return {};
    return buffer;
}

// A PAC file's answer arrives through the run loop; at most a few seconds are waited.
struct PacWait {
    CFArrayRef proxies = nullptr;
    bool done = false;
};

void PacResult(void* client, CFArrayRef proxies, CFErrorRef error) {
    auto* wait = static_cast<PacWait*>(client);
    // The array belongs to CFNetwork, so it is retained to outlive this callback; RunPac hands
    // that reference to its caller, who must release it.
    if (error == nullptr && proxies != nullptr) wait->proxies = (CFArrayRef)CFRetain(proxies);
    wait->done = true;
    // Ends the current CFRunLoopRunInMode slice early, so RunPac sees `done` without waiting it
    // out.
    CFRunLoopStop(CFRunLoopGetCurrent());
}

CFArrayRef RunPac(CFDictionaryRef entry, CFURLRef target) {
    PacWait wait;
    CFStreamClientContext context = {0, &wait, nullptr, nullptr, nullptr};
    CFRunLoopSourceRef source = nullptr;
    const auto type = (CFStringRef)CFDictionaryGetValue(entry, kCFProxyTypeKey);
    if (type && CFEqual(type, kCFProxyTypeAutoConfigurationURL)) {
        const auto pac = (CFURLRef)CFDictionaryGetValue(entry, kCFProxyAutoConfigurationURLKey);
        if (pac == nullptr) return nullptr;
        source = CFNetworkExecuteProxyAutoConfigurationURL(pac, target, PacResult, &context);
    } else if (type && CFEqual(type, kCFProxyTypeAutoConfigurationJavaScript)) {
        const auto script =
            (CFStringRef)CFDictionaryGetValue(entry, kCFProxyAutoConfigurationJavaScriptKey);
        if (script == nullptr) return nullptr;
        source = CFNetworkExecuteProxyAutoConfigurationScript(script, target, PacResult, &context);
    }
    if (source == nullptr) return nullptr;
    // A private mode keeps the thread's other run loop sources from firing during the wait.
    const CFStringRef mode = CFSTR("app.pivra.proxy-pac");
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, mode);
    // 50 slices of 0.1 s bound the wait at roughly 5 s.
    for (int i = 0; i < 50 && !wait.done; ++i) CFRunLoopRunInMode(mode, 0.1, false);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source, mode);
    // After a timeout the callback must not fire later, since `wait` lives on this stack frame.
    CFRunLoopSourceInvalidate(source);
    CFRelease(source);
    return wait.proxies;
}

// The first usable proxy of CFNetwork's list for `target`; PAC entries are run once.
std::string Choose(CFArrayRef list, CFURLRef target, int depth) {
    if (list == nullptr) return {};
    const CFIndex n = CFArrayGetCount(list);
    for (CFIndex i = 0; i < n; ++i) {
        const auto entry = (CFDictionaryRef)CFArrayGetValueAtIndex(list, i);
        if (entry == nullptr || CFGetTypeID(entry) != CFDictionaryGetTypeID()) continue;
        const auto type = (CFStringRef)CFDictionaryGetValue(entry, kCFProxyTypeKey);
        if (type == nullptr) continue;
        // An explicit direct connection ends the search, even if proxies follow it.
        if (CFEqual(type, kCFProxyTypeNone)) return {};
        if (CFEqual(type, kCFProxyTypeAutoConfigurationURL) ||
            CFEqual(type, kCFProxyTypeAutoConfigurationJavaScript)) {
            // Automatic entries inside a PAC answer are skipped, which limits the recursion to one
            // level.
            if (depth > 0) continue;
            Owned<CFArrayRef> fromPac(RunPac(entry, target));
            if (fromPac.ref == nullptr) continue;  // an unreachable PAC file: try the next entry
            return Choose(fromPac.ref, target, depth + 1);
        }
        const std::string host =
            Text((CFStringRef)CFDictionaryGetValue(entry, kCFProxyHostNameKey));
        const auto portRef = (CFNumberRef)CFDictionaryGetValue(entry, kCFProxyPortNumberKey);
        int port = 0;
        if (portRef) CFNumberGetValue(portRef, kCFNumberIntType, &port);
        if (host.empty() || port <= 0 || port > 65535) continue;
        // An IPv6 host needs brackets to set its colons apart from the port: "::1" with 8080
        // becomes "[::1]:8080".
        const std::string where = (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                                  ":" + std::to_string(port);
        // The HTTPS type names the scheme of the target; the proxy itself is still spoken to over
        // plain HTTP.
        if (CFEqual(type, kCFProxyTypeHTTP) || CFEqual(type, kCFProxyTypeHTTPS)) {
            return "http://" + where;
        }
        if (CFEqual(type, kCFProxyTypeSOCKS)) return "socks5://" + where;
    }
    return {};
}

}  // namespace

std::string SystemProxyFor(const std::string& url) {
    Owned<CFDictionaryRef> settings(SCDynamicStoreCopyProxies(nullptr));
    if (settings.ref == nullptr) return {};
    Owned<CFURLRef> target(CFURLCreateWithBytes(nullptr,
                                                reinterpret_cast<const UInt8*>(url.data()),
                                                static_cast<CFIndex>(url.size()),
                                                kCFStringEncodingUTF8, nullptr));
    if (target.ref == nullptr) return {};
    Owned<CFArrayRef> list(CFNetworkCopyProxiesForURL(target.ref, settings.ref));
    return Choose(list.ref, target.ref, 0);
}

}  // namespace pivra
