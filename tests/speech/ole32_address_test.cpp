// Where our voice looks for speech-dispatcher, from the environment: every
// value the rule needs is checked, so an odd environment is a reason, never a
// path that leads nowhere.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ole32/speechd_address.h"

namespace quillbrook::ole32 {
namespace {

TEST(SpeechdAddress, TheEnvironmentGivesTheAddressOrTheReasonThereIsNone) {
    using Env = std::map<std::string, std::string>;
    const std::string long_path(120, 'x');
    const struct {
        const char* name;
        Env env;
        std::string address;  // empty when there is none
        std::string why;
    } cases[] = {
        {"runtime folder",
         {{"XDG_RUNTIME_DIR", "/run/user/7"}, {"HOME", "/home/a"}},
         "unix_socket:/run/user/7/speech-dispatcher/speechd.sock",
         ""},
        {"cache folder",
         {{"XDG_CACHE_HOME", "/c"}, {"HOME", "/home/a"}},
         "unix_socket:/c/speech-dispatcher/speechd.sock",
         ""},
        {"home",
         {{"XDG_RUNTIME_DIR", ""}, {"HOME", "/home/a"}},
         "unix_socket:/home/a/.cache/speech-dispatcher/speechd.sock",
         ""},
        {"no HOME: the user database's",
         {},
         "unix_socket:/db/home/.cache/speech-dispatcher/speechd.sock",
         ""},
        {"HOME empty", {{"HOME", ""}}, "", "HOME 为空，找不到 speech-dispatcher 的套接字"},
        {"HOME relative",
         {{"HOME", "home/a"}},
         "",
         "HOME 不是绝对路径（home/a），找不到 speech-dispatcher 的套接字"},
        {"runtime folder relative",
         {{"XDG_RUNTIME_DIR", "run"}, {"HOME", "/home/a"}},
         "",
         "XDG_RUNTIME_DIR 不是绝对路径（run），找不到 speech-dispatcher 的套接字"},
        {"cache folder relative",
         {{"XDG_CACHE_HOME", "c"}, {"HOME", "/home/a"}},
         "",
         "XDG_CACHE_HOME 不是绝对路径（c），找不到 speech-dispatcher 的套接字"},
        {"a socket named",
         {{"SPEECHD_ADDRESS", "unix_socket:/s/x:y.sock"}, {"HOME", ""}},
         "unix_socket:/s/x:y.sock",
         ""},
        {"the method alone",
         {{"SPEECHD_ADDRESS", "unix_socket"}, {"HOME", "/h"}},
         "unix_socket:/h/.cache/speech-dispatcher/speechd.sock",
         ""},
        {"the method alone, HOME empty",
         {{"SPEECHD_ADDRESS", "unix_socket:"}, {"HOME", ""}},
         "",
         "HOME 为空，找不到 speech-dispatcher 的套接字"},
        {"a socket path too long",
         {{"SPEECHD_ADDRESS", "unix_socket:/" + long_path}},
         "",
         "speech-dispatcher 的套接字路径太长：/" + long_path},
        {"inet defaults", {{"SPEECHD_ADDRESS", "inet_socket"}}, "inet_socket:127.0.0.1:6560", ""},
        {"inet host and port",
         {{"SPEECHD_ADDRESS", "inet_socket:localhost:7000"}},
         "inet_socket:localhost:7000",
         ""},
        {"inet port not a number",
         {{"SPEECHD_ADDRESS", "inet_socket:localhost:70x"}},
         "",
         "SPEECHD_ADDRESS 的端口认不出来：inet_socket:localhost:70x"},
        {"unknown method",
         {{"SPEECHD_ADDRESS", "dbus"}},
         "",
         "SPEECHD_ADDRESS 的通信方式认不出来：dbus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AddressResult result = speechd_address(
            [&](const char* name) -> const char* {
                const auto found = c.env.find(name);
                return found == c.env.end() ? nullptr : found->second.c_str();
            },
            [] { return std::string("/db/home"); });
        EXPECT_EQ(result.address ? result.address->text() : "", c.address);
        EXPECT_EQ(result.why, c.why);
    }
}

TEST(SpeechdAddress, NoHomeAnywhereIsAReason) {
    const AddressResult result = speechd_address([](const char*) -> const char* { return nullptr; },
                                                 [] { return std::string(); });
    EXPECT_FALSE(result.address);
    EXPECT_EQ(result.why, "HOME 未设置，用户数据库里也没有主目录");
}

TEST(SpeechdAddress, OnlyASocketOfThisMachineMayBeStarted) {
    SpeechdAddress address;
    EXPECT_TRUE(address.is_local());
    address.method = SpeechdAddress::Method::inet_socket;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        address.host = host;
        EXPECT_TRUE(address.is_local()) << host;
    }
    address.host = "192.168.1.9";
    EXPECT_FALSE(address.is_local());
}

}  // namespace
}  // namespace quillbrook::ole32
