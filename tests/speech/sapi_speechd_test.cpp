// The SAPI voice output with our real ole32.dll, which lies beside this
// program as it lies beside the game, against a private speech-dispatcher:
// its own HOME, so its own configuration, socket and daemon. One service
// captures every text it is given into a file, one renders audio into a file,
// one cannot be reached.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "platform/dynlib.h"
#include "speech/outputs/sapi_backend.h"
#include "tests/support/fixture_libs.h"
#include "tests/support/speech_service.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::PrivateSpeechService;
using testing::ScopedEnv;
using testing::TempDir;
using Lines = std::vector<std::string>;

// speech-dispatcher passes the full-width comma on as an ASCII one.
// Built anew: GCC 12 warns falsely (-Wrestrict) on the replace in place.
std::string as_delivered(const std::string& text) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find("，", from)) != std::string::npos; from = at + 3)
        out.append(text, from, at - from).append(",");
    return out.append(text, from);
}

// Follows settings both ways: the service's defaults are read back on SAPI's scales, then new
// values travel out with each text. Rates scale by ten (-30 reads as -3), while volume maps
// -100..100 onto 0..100, so 40 reads as (40 + 100) / 2 = 70.
TEST(SapiSpeechDispatcher, TheGamesTextsArriveWithTheMappedRateAndVolume) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::capture);
        SapiBackend sapi{LogAdapter{}};
        const ProbeResult probe = sapi.probe();
        // Inside the lambda a failed ASSERT returns from the lambda only, which is enough here as
        // nothing follows it in the test.
        ASSERT_TRUE(probe.ok) << probe.why;
        // The service's own defaults (-30 and 40 of -100..100) are the voice's start.
        EXPECT_EQ(sapi.describe(), "可用（语速=-3，音量=70）");
        EXPECT_TRUE(sapi.set_rate(2));
        EXPECT_TRUE(sapi.set_volume(90));
        EXPECT_EQ(sapi.rate(), 2);
        EXPECT_EQ(sapi.volume(), 90);

        // Quotes, a dollar sign and backticks must arrive literally, and the English texts are
        // still sent with the language zh.
        const Lines texts = {"主菜单，开始游戏。", "第 2 行，第 3 列，数字 7。", "KEY READY!",
                             "it's \"quoted\" $HOME `x`"};
        for (const std::string& text : texts) EXPECT_TRUE(sapi.speak(text, false)) << text;
        // Texts accepted just before shutdown must still be delivered; they are counted only
        // afterwards.
        sapi.shutdown();
        EXPECT_EQ(sapi.last_error(), "");

        const Lines lines = service.captured(texts.size());
        // An ASSERT, since the loop below indexes lines by the position of each text.
        ASSERT_EQ(lines.size(), texts.size()) << ::testing::PrintToString(lines);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            // Rate 2 becomes 2 * 10 = 20 and volume 90 becomes 90 * 2 - 100 = 80.
            EXPECT_EQ(lines[i], as_delivered(texts[i]) + "|rate=20.00|vol=80.00|lang=zh");
        }
    });
}

TEST(SapiSpeechDispatcher, TheExtremesOfRateAndVolume) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::capture);
        SapiBackend sapi{LogAdapter{}};
        ASSERT_TRUE(sapi.probe().ok);
        // The ends of both scales must meet exactly: volume 0 gives 0 * 2 - 100 = -100, and volume
        // 100 gives 100.
        const struct {
            int rate;
            int volume;
            const char* applied;
        } cases[] = {{-10, 0, "rate=-100.00|vol=-100.00"}, {10, 100, "rate=100.00|vol=100.00"}};
        // Both cases are spoken without waiting between them, so each text must carry the settings
        // made before it, not those of the next pass.
        for (const auto& c : cases) {
            EXPECT_TRUE(sapi.set_rate(c.rate));
            EXPECT_TRUE(sapi.set_volume(c.volume));
            EXPECT_TRUE(sapi.speak("音量", false));
        }
        // Outside SAPI's ranges the voice refuses and keeps what it had.
        EXPECT_FALSE(sapi.set_rate(11));
        EXPECT_EQ(sapi.last_error(), "ISpVoice::SetRate 返回 0x80070057");
        EXPECT_FALSE(sapi.set_volume(101));
        EXPECT_EQ(sapi.last_error(), "ISpVoice::SetVolume 返回 0x80070057");
        EXPECT_FALSE(sapi.set_volume(-1));
        // These are the values of the last loop pass; the three refused calls must leave the
        // cached numbers alone too.
        EXPECT_EQ(sapi.rate(), 10);
        EXPECT_EQ(sapi.volume(), 100);
        sapi.shutdown();

        const Lines lines = service.captured(2);
        ASSERT_EQ(lines.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(lines[i], std::string("音量|") + cases[i].applied + "|lang=zh");
        }
    });
}

TEST(SapiSpeechDispatcher, AChineseSentenceBecomesAudio) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::audio_file);
        SapiBackend sapi{LogAdapter{}};
        // espeak-ng's first start can take longer than a probe waits; the voice
        // is then there for the next probe.
        ProbeResult probe = sapi.probe();
        // Only a timeout earns a second probe. Any other reason falls through to the ASSERT and
        // fails with its text.
        if (probe.why == "SAPI 初始化超时") probe = sapi.probe();
        ASSERT_TRUE(probe.ok) << probe.why;
        EXPECT_TRUE(sapi.speak("主菜单，开始游戏。第一行第二列，数字七。", false));
        sapi.shutdown();

        // At least half a second of sound: 16-bit samples, well above silence.
        constexpr std::size_t kHalfSecond = 22050;  // bytes: 11025 samples
        std::string audio;
        std::size_t loud = 0;
        // The audio file grows while the service renders, so the test polls it up to this deadline
        // instead of reading it once.
        const auto deadline = std::chrono::steady_clock::now() + testing::kDeliveryWait;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            audio =
                fs::exists(service.audio_file()) ? testing::read_file(service.audio_file()) : "";
            // The whole file is read again on each pass, so the count has to start over or earlier
            // samples would be counted twice.
            loud = 0;
            // The bound i + 1 skips a sample of which only one byte is written yet: 5 bytes give
            // the samples at 0 and 2.
            for (std::size_t i = 0; i + 1 < audio.size(); i += 2) {
                std::int16_t sample = 0;
                // Copying the two bytes avoids reading an int16 through a char pointer, which the
                // aliasing rules do not allow.
                std::memcpy(&sample, audio.data() + i, 2);
                if (sample > 1000 || sample < -1000) ++loud;
            }
        } while ((audio.size() < kHalfSecond || loud < 1000) &&
                 std::chrono::steady_clock::now() < deadline);
        // The loop may also have ended at the deadline, so both conditions are checked again here.
        EXPECT_GE(audio.size(), kHalfSecond);
        EXPECT_GE(loud, 1000u);
    });
}

TEST(SapiSpeechDispatcher, AnUnreachableServiceFailsTheVoiceCreation) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::unreachable);
        SapiBackend sapi{LogAdapter{}};
        const ProbeResult probe = sapi.probe();
        EXPECT_FALSE(probe.ok);
        // Where the socket would be, a regular file stands in the way.
        EXPECT_EQ(probe.why,
                  "CoCreateInstance(SpVoice) 返回 0x800704C9：无法连接 speech-dispatcher（"
                  "unix_socket:" +
                      service.socket_path().string() + "：Not a directory）");
        EXPECT_EQ(sapi.describe(), probe.why);
        EXPECT_FALSE(sapi.speak("没人听", false));
        EXPECT_EQ(sapi.last_error(), "SAPI 未初始化");
        sapi.shutdown();
    });
}

TEST(SapiSpeechDispatcher, TheSpeakToolSpeaksItsCommandLine) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::capture);
        const testing::ProgramRun run = testing::run_program({QB_SPEAK_TOOL, "你好，", "世界"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "SAPI 可用（语速=-3，音量=70）\n");
        // The tool joins its arguments with one space, and the comma arrives in ASCII. It sets no
        // rate or volume, so the service's defaults, -30 and 40, come through.
        EXPECT_EQ(service.captured(1), (Lines{"你好, 世界|rate=-30.00|vol=40.00|lang=zh"}));

        // Without any text the tool exits with 2, distinct from the 1 it gives for a voice it
        // cannot use.
        const testing::ProgramRun bare = testing::run_program({QB_SPEAK_TOOL});
        EXPECT_EQ(bare.status, 2);
    });
}

TEST(SapiSpeechDispatcher, TheSpeakToolReportsAVoiceItCannotUse) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::unreachable);
        const testing::ProgramRun run = testing::run_program({QB_SPEAK_TOOL, "你好"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
    });
}

// The stand-in's COM rules, called directly as the output would never call them.
class Ole32StandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        ole32_ = DynamicLibrary::load(sapi::kOle32);
        init_ = ole32_.function<com::CoInitializeExFn>("CoInitializeEx");
        create_ = ole32_.function<com::CoCreateInstanceFn>("CoCreateInstance");
        uninit_ = ole32_.function<com::CoUninitializeFn>("CoUninitialize");
    }

    // Runs `body` on a new thread, as the worker would.
    template <class F>
    static void on_thread(F body) {
        // COM initialization belongs to a thread, so a new one starts with none. The join lets a
        // body capture the caller's locals by reference.
        std::thread thread(body);
        thread.join();
    }

    // Declared as a member because the three pointers below are usable only while the library
    // stays loaded.
    DynamicLibrary ole32_;
    com::CoInitializeExFn init_ = nullptr;
    com::CoCreateInstanceFn create_ = nullptr;
    com::CoUninitializeFn uninit_ = nullptr;
};

TEST_F(Ole32StandIn, ItIsTheLibraryBesideTheProgram) {
    const std::string path = ole32_.path();
    EXPECT_EQ(fs::path(path).filename(), "ole32.dll");
    // Finding this test program in the same directory shows that no other ole32.dll was picked up
    // by name.
    EXPECT_TRUE(fs::exists(fs::path(path).parent_path() / "test_sapi_speechd")) << path;
}

TEST_F(Ole32StandIn, RefusesWhatItDoesNotServe) {
    on_thread([&] {
        // Starts as a non-null marker, so the null seen after the failed call proves that the call
        // cleared it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(create_(&com::kClsidSpVoice, nullptr, 23, &com::kIidISpVoice, &object),
                  com::kNotInitialized);
        EXPECT_EQ(object, nullptr);

        EXPECT_EQ(init_(nullptr, 2), com::kOk);
        // A repeated initialization in the same mode succeeds with kFalse and still counts, which
        // is why two uninitialize calls follow. The refused change of mode below adds nothing to
        // balance.
        EXPECT_EQ(init_(nullptr, 2), com::kFalse);
        EXPECT_EQ(init_(nullptr, 0), com::kChangedMode);
        com::GUID other = com::kClsidSpVoice;
        // One flipped bit in the last byte makes an unknown identifier, so a comparison that
        // stopped short of the full GUID would be caught. It serves below as an unknown interface
        // as well.
        other.Data4[7] ^= 1;
        EXPECT_EQ(create_(&other, nullptr, 23, &com::kIidISpVoice, &object),
                  com::kClassNotRegistered);
        EXPECT_EQ(create_(&com::kClsidSpVoice, nullptr, 4, &com::kIidISpVoice, &object),
                  com::kClassNotRegistered);
        EXPECT_EQ(create_(&com::kClsidSpVoice, nullptr, 23, &other, &object), com::kNoInterface);
        int outer = 0;
        // Any non-null outer pointer asks for aggregation; the address of a local is enough.
        EXPECT_EQ(create_(&com::kClsidSpVoice, &outer, 23, &com::kIidISpVoice, &object),
                  com::kNoAggregation);
        EXPECT_EQ(create_(&com::kClsidSpVoice, nullptr, 23, &com::kIidISpVoice, nullptr),
                  com::kBadPointer);
        EXPECT_EQ(object, nullptr);
        uninit_();
        uninit_();
    });
}

TEST_F(Ole32StandIn, TheVoiceAnswersOnlyOnItsOwnThread) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::capture);
        // Two promises order the threads: created hands the voice over, and checked keeps its
        // apartment alive until the foreign calls are done.
        std::promise<void*> created;
        std::promise<void> checked;
        std::thread apartment([&] {
            void* voice = nullptr;
            if (init_(nullptr, 2) == com::kOk) {
                create_(&com::kClsidSpVoice, nullptr, 23, &com::kIidISpVoice, &voice);
            }
            // Set even when creation failed, with null, because the other thread would otherwise
            // wait forever.
            created.set_value(voice);
            checked.get_future().wait();
            if (voice != nullptr) {
                std::int32_t rate = 99;
                EXPECT_EQ(com::method<com::GetRateFn>(voice, com::slot::kGetRate)(voice, &rate),
                          com::kOk);
                EXPECT_EQ(rate, -3);
                // A count of 0 shows that the refused Release from the other thread took no
                // reference away.
                EXPECT_EQ(com::method<com::ReleaseFn>(voice, com::slot::kRelease)(voice), 0u);
            }
            uninit_();
        });
        void* voice = created.get_future().get();
        if (voice != nullptr) {
            // This thread is not the voice's apartment.
            EXPECT_EQ(com::method<com::SetRateFn>(voice, com::slot::kSetRate)(voice, 1),
                      com::kWrongThread);
            std::int32_t rate = 99;
            EXPECT_EQ(com::method<com::GetRateFn>(voice, com::slot::kGetRate)(voice, &rate),
                      com::kWrongThread);
            // The marker 99 is intact: a refused call must not write its result.
            EXPECT_EQ(rate, 99);
            EXPECT_EQ(
                com::method<com::SpeakFn>(voice, com::slot::kSpeak)(voice, u"不行", 1, nullptr),
                com::kWrongThread);
            // Refused as well, but Release returns a count and no error code, so the sign is the
            // unchanged 1.
            EXPECT_EQ(com::method<com::ReleaseFn>(voice, com::slot::kRelease)(voice), 1u);
        }
        checked.set_value();
        apartment.join();
        // Checked only after the join: leaving earlier would destroy a joinable thread, which
        // terminates the process.
        EXPECT_NE(voice, nullptr);
    });
}

TEST_F(Ole32StandIn, TheVoiceRefusesBadArguments) {
    testing::in_fresh_process([&] {
        PrivateSpeechService service(PrivateSpeechService::Kind::capture);
        on_thread([&] {
            ASSERT_EQ(init_(nullptr, 2), com::kOk);
            void* voice = nullptr;
            // Asks for IUnknown, yet the pointer is then used through the voice's own slots, so
            // both interfaces must share one table.
            ASSERT_EQ(create_(&com::kClsidSpVoice, nullptr, 23, &com::kIidIUnknown, &voice),
                      com::kOk);
            const auto speak = com::method<com::SpeakFn>(voice, com::slot::kSpeak);
            // 0xD800 is the first half of a surrogate pair with no second half after it, so the
            // text is not valid UTF-16.
            const char16_t lone_surrogate[] = {u'好', 0xD800, 0};
            EXPECT_EQ(speak(voice, lone_surrogate, 1, nullptr), com::kInvalidArg);
            EXPECT_EQ(speak(voice, u"/etc/passwd", 1 | 4, nullptr),
                      com::kInvalidArg);                                             // a file name
            EXPECT_EQ(speak(voice, u"<b>x</b>", 1 | 8, nullptr), com::kInvalidArg);  // XML
            std::uint32_t stream = 0;
            EXPECT_EQ(speak(voice, u"收到", 1, &stream), com::kOk);
            EXPECT_GT(stream, 0u);
            EXPECT_EQ(com::method<com::GetVolumeFn>(voice, com::slot::kGetVolume)(voice, nullptr),
                      com::kBadPointer);
            // The last reference goes right after an accepted text, which must reach the service
            // nevertheless.
            EXPECT_EQ(com::method<com::ReleaseFn>(voice, com::slot::kRelease)(voice), 0u);
            uninit_();
        });
        // The accepted text is the sole line, so none of the three refused ones got through.
        EXPECT_EQ(service.captured(1), (Lines{"收到|rate=-30.00|vol=40.00|lang=zh"}));
    });
}

}  // namespace
}  // namespace quillbrook
