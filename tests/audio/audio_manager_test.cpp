/*
 * Checks AudioManager against the real SDL_mixer: which files it finds, what it synthesises
 * instead, how volumes and switches apply, and how it behaves when the mixer is closed or cannot
 * open. The AudioTest fixture moves into a fresh directory, selects SDL's dummy driver and owns
 * the settings and the manager. Files and settings must be in place before make(), since the
 * constructor looks up files, loads effects and may start the menu music. Results are read from
 * the mixer's own state, the chunks' bytes, the captured log and, in the last tests, the sound
 * SDL's disk driver wrote out.
 */
#include "audio/audio_manager.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/logging.h"
#include "audio/synth.h"
#include "platform/web_host.h"
#include "tests/support/temp_dir.h"

namespace quillbrook {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The tests run inside a fresh directory, since the sound files are sought
// relative to the working directory.
using testing::ScopedChdir;

// The path is relative to the working directory, so the file lands in whichever temporary
// directory is current.
void put_file(const std::string& path, const std::string& content) {
    const fs::path p(path);
    // A bare name such as "menu.ogg" has an empty parent path, and then there is no directory to
    // create.
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    write_file(p, content);
}

// A short, loud, valid WAV file of `frames` stereo frames.
std::string small_wav(std::size_t frames) {
    // Two samples for each frame, left and right interleaved.
    std::vector<std::int16_t> samples(frames * 2);
    // The sign flips every 40 samples, that is every 20 frames: samples 0 to 39 are -12000, 40 to
    // 79 are 12000. No sample is zero.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 40) % 2 ? 12000 : -12000;
    return wav_bytes(samples, 2);
}

// True only if the mixer is open at 44100 Hz, 16-bit stereo. In that format effects are stored
// without conversion, so the tests may compare samples and byte lengths exactly. Mix_QuerySpec
// returns 0 for a closed mixer.
bool mixer_format_is_native() {
    int freq = 0;
    Uint16 format = 0;
    int channels = 0;
    return Mix_QuerySpec(&freq, &format, &channels) != 0 && freq == 44100 &&
           format == AUDIO_S16SYS && channels == 2;
}

// Reads the chunk as 16-bit samples, so it has a meaning only while the mixer runs in a 16-bit
// format. alen counts bytes, hence the division by two.
std::vector<std::int16_t> chunk_samples(const Mix_Chunk* chunk) {
    std::vector<std::int16_t> out(chunk->alen / 2);
    std::memcpy(out.data(), chunk->abuf, out.size() * 2);
    return out;
}

// Every test leaves the media library as it found it: closed.
class AudioTest : public ::testing::Test {
  protected:
    // The manager goes first, while the mixer it used may still be open. SDL_mixer counts its
    // opens, so closing is repeated until Mix_QuerySpec reports none left, and only then is SDL
    // shut down.
    void TearDown() override {
        manager.reset();
        while (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) Mix_CloseAudio();
        SDL_Quit();
    }

    // Builds the manager from the fixture's settings as they stand now. It keeps a reference to
    // them, so a later change to a switch in settings is seen without another call.
    AudioManager& make() {
        manager = std::make_unique<AudioManager>(settings);
        return *manager;
    }

    // Headless by default; a test may pick another driver for its own scope.
    ScopedEnv audio_driver{"SDL_AUDIODRIVER", "dummy"};
    TempDir dir;
    // Declared after dir and so destroyed before it: the old working directory is back before the
    // temporary one is removed.
    ScopedChdir cwd{dir.path()};
    GameSettings settings;
    // Declared after settings, which it refers to, so the settings outlive it.
    std::unique_ptr<AudioManager> manager;
};

// An effect's name and the exact samples its synthesis must give.
struct Expected {
    const char* name;
    std::vector<std::int16_t> samples;
};

TEST_F(AudioTest, NoAssetsGivesNineSynthesisedEffectsAndNoMusic) {
    logging::ScopedCapture capture;
    auto& m = make();
    EXPECT_TRUE(m.mixer_available);
    EXPECT_FALSE(m.is_web);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
    ASSERT_EQ(m.music_files.size(), 3u);
    // Each music type keeps its entry even when no file was found; the missing file shows as an
    // empty optional.
    for (const auto& [type, path] : m.music_files) EXPECT_FALSE(path) << type;
    ASSERT_EQ(m.sound_files.size(), 9u);
    for (const auto& [name, path] : m.sound_files) EXPECT_FALSE(path) << name;
    EXPECT_FALSE(m.current_music);
    EXPECT_EQ(m.music_stream(), nullptr);
    EXPECT_DOUBLE_EQ(m.music_volume, 0.7);

    const Expected expected[] = {
        {"card_place", synth::tone(440, 0.2)},
        {"card_eliminate", synth::tone(880, 0.2)},
        {"key_charge", synth::tone(660, 0.5)},
        {"key_use", synth::tone(1320, 0.2)},
        {"button_click", synth::tone(330, 0.1)},
        {"win", synth::melody({523, 659, 784}, 0.8)},
        {"lose", synth::melody({220, 196, 165}, 0.8)},
        {"draw", synth::tone(330, 0.2)},
        {"achievement", synth::melody({523, 659, 784, 1046}, 1.0)},
    };
    ASSERT_EQ(m.sounds.size(), 9u);
    // Without this the sample comparison below could fail merely because the device opened in
    // another format.
    ASSERT_TRUE(mixer_format_is_native());
    for (const auto& e : expected) {
        ASSERT_TRUE(m.sounds.at(e.name)) << e.name;
        EXPECT_EQ(chunk_samples(m.sounds.at(e.name)->chunk()), e.samples) << e.name;
        // The stored default volume 0.8 on the mixer's scale.
        EXPECT_EQ(m.sounds.at(e.name)->chunk()->volume, 102) << e.name;
    }
}

// The files to create, the arguments of the lookup, and the path it must return; an empty optional
// means nothing is found.
struct LookupCase {
    std::vector<std::string> files;
    std::string base;
    std::vector<std::string> extensions;
    std::string subfolder;
    std::optional<std::string> found;
};

// The cases fix the priorities: the asset folder comes before the working directory whatever the
// extension, and within one place the order of the extension list decides. A file in another asset
// subfolder or with an unlisted extension is not found.
TEST_F(AudioTest, FileLookupOrder) {
    const LookupCase cases[] = {
        {{"assets/music/menu.wav", "menu.mp3"},
         "menu",
         {"mp3", "ogg", "wav"},
         "music",
         "assets/music/menu.wav"},
        {{"assets/music/menu.wav", "assets/music/menu.ogg"},
         "menu",
         {"mp3", "ogg", "wav"},
         "music",
         "assets/music/menu.ogg"},
        {{"menu.wav", "menu.ogg"}, "menu", {"mp3", "ogg", "wav"}, "music", "menu.ogg"},
        {{"assets/sounds/draw.mp3", "assets/sounds/draw.wav"},
         "draw",
         {"wav", "ogg", "mp3"},
         "sounds",
         "assets/sounds/draw.wav"},
        {{"draw.mp3", "assets/music/draw.wav"},
         "draw",
         {"wav", "ogg", "mp3"},
         "sounds",
         "draw.mp3"},
        {{"assets/sounds/draw.flac"}, "draw", {"wav", "ogg", "mp3"}, "sounds", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case gets its own directory, so files of an earlier case cannot satisfy a later
        // lookup.
        TempDir case_dir;
        ScopedChdir in(case_dir.path());
        // The content is no sound at all: the lookup goes by name and leaves it to loading to find
        // a bad file.
        for (const auto& f : c.files) put_file(f, "x");
        EXPECT_EQ(AudioManager::_find_audio_file(c.base, c.extensions, c.subfolder), c.found)
            << c.files.front();
    }
}

TEST_F(AudioTest, EffectFilesAreLoadedAndBadOnesFallBackToSynthesis) {
    put_file("assets/sounds/card_place.wav", small_wav(100));
    put_file("key_use.wav", small_wav(50));
    put_file("assets/sounds/draw.wav", "not a sound file");
    put_file("assets/music/menu.mp3", "also not music");
    // With music off the broken menu file is looked up but not loaded, so it adds no error to the
    // log counted below.
    settings.music_enabled = false;
    logging::ScopedCapture capture;
    auto& m = make();
    ASSERT_TRUE(mixer_format_is_native());

    EXPECT_EQ(m.sound_files.at("card_place"), "assets/sounds/card_place.wav");
    EXPECT_EQ(m.sound_files.at("key_use"), "key_use.wav");
    EXPECT_EQ(m.music_files.at("menu"), "assets/music/menu.mp3");
    EXPECT_FALSE(m.music_files.at("game"));
    // 100 frames of two channels with two bytes each make 400 bytes.
    EXPECT_EQ(m.sounds.at("card_place")->chunk()->alen, 100u * 4);
    EXPECT_EQ(m.sounds.at("key_use")->chunk()->alen, 50u * 4);
    // 8820 frames are 0.2 s at 44100 Hz, the length of the synthesised draw effect, so the
    // unreadable file was replaced.
    EXPECT_EQ(m.sounds.at("draw")->chunk()->alen, 8820u * 4);

    const auto info = capture.at(logging::Level::INFO);
    EXPECT_EQ(info, (std::vector<std::string>{"INFO:root:成功加载音效: card_place",
                                              "INFO:root:成功加载音效: key_use"}));
    const auto errors = capture.at(logging::Level::ERROR);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix; the next check
    // asks for a reason after it.
    EXPECT_EQ(errors[0].rfind("ERROR:root:加载音效失败 draw: ", 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), std::string("ERROR:root:加载音效失败 draw: ").size());
    // Two loaded effects and one failure: the effects that had no file are synthesised without a
    // log line.
    EXPECT_EQ(capture.lines().size(), 3u);
    // File effects take the settings' volume as well.
    EXPECT_EQ(m.sounds.at("card_place")->chunk()->volume, 102);
}

TEST_F(AudioTest, MusicStartsLoopsRestartsAndStops) {
    // 44100 frames last one second, long enough to be still playing when the checks run.
    put_file("assets/music/menu.wav", small_wav(44100));
    put_file("endless.wav", small_wav(44100));
    put_file("assets/music/game.ogg", "broken");
    logging::ScopedCapture capture;
    auto& m = make();
    // The constructor itself started the menu music, as music is enabled by default.
    ASSERT_EQ(m.current_music, "menu");
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_EQ(Mix_VolumeMusic(-1), 89);  // 0.7 of 128, truncated
    Mix_Music* first = m.music_stream();
    ASSERT_NE(first, nullptr);

    // The same type again loads the track anew, from its beginning.
    m.play_music("menu");
    EXPECT_EQ(m.current_music, "menu");
    EXPECT_NE(m.music_stream(), nullptr);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_TRUE(capture.lines().empty());

    // A type that cannot be loaded: logged, and the type in force stays.
    m.play_music("game");
    EXPECT_EQ(m.current_music, "menu");
    ASSERT_EQ(capture.at(logging::Level::ERROR).size(), 1u);
    EXPECT_EQ(capture.at(logging::Level::ERROR)[0].rfind("ERROR:root:播放音乐失败: ", 0), 0u);

    m.play_music("endless", 0);
    EXPECT_EQ(m.current_music, "endless");
    Mix_Music* endless = m.music_stream();

    // No file for the type (or an unknown type): the music goes on.
    m.music_files["game"].reset();
    capture.clear();
    m.play_music("game");
    m.play_music("credits");
    EXPECT_EQ(m.current_music, "endless");
    EXPECT_EQ(m.music_stream(), endless);
    EXPECT_EQ(Mix_PlayingMusic(), 1);
    EXPECT_TRUE(capture.lines().empty());

    m.stop_music();
    EXPECT_FALSE(m.current_music);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
}

// The volume is set on each chunk at construction, with no call to update_settings().
TEST_F(AudioTest, StoredEffectVolumeAppliesFromTheStart) {
    settings.sound_volume = 0.3;
    auto& m = make();
    for (const auto& [name, effect] : m.sounds) {
        ASSERT_TRUE(effect) << name;
        EXPECT_EQ(effect->chunk()->volume, 38) << name;  // int(0.3 * 128)
        // Reading the volume back gives the mixer's step, 38 / 128 = 0.296875, and not the 0.3
        // that was stored.
        EXPECT_NEAR(effect->get_volume(), 38.0 / 128, 1e-12);
    }
}

TEST_F(AudioTest, PlaySoundPlaysOnlyKnownPresentEffectsWhileEnabled) {
    settings.music_enabled = false;
    logging::ScopedCapture capture;
    auto& m = make();
    m.play_sound("no_such_effect");
    // The name stays in the map with an empty effect, as it does when an effect could not be made.
    m.sounds["win"].reset();
    m.play_sound("win");
    // Channel -1 asks for the number of channels playing.
    EXPECT_EQ(Mix_Playing(-1), 0);

    // The switch is changed in the shared settings object alone, and play_sound() obeys it on the
    // very next call.
    settings.sound_enabled = false;
    m.play_sound("key_charge");
    EXPECT_EQ(Mix_Playing(-1), 0);

    settings.sound_enabled = true;
    m.play_sound("key_charge");
    EXPECT_GE(Mix_Playing(-1), 1);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(AudioTest, UpdateSettingsAppliesVolumesWithoutStartingOrStopping) {
    put_file("assets/music/menu.wav", small_wav(44100));
    auto& m = make();
    ASSERT_EQ(m.current_music, "menu");
    Mix_Music* stream = m.music_stream();

    GameSettings other;
    other.music_volume = 0.5;
    other.sound_volume = 0.25;
    other.music_enabled = false;
    m.update_settings(other);
    // The manager now refers to the new object itself, not to a copy of its values.
    EXPECT_EQ(&m.settings.get(), &other);
    EXPECT_DOUBLE_EQ(m.music_volume, 0.5);
    // The switch silences the mixer while music_volume keeps 0.5, so turning music on again can
    // restore it.
    EXPECT_EQ(Mix_VolumeMusic(-1), 0);
    EXPECT_EQ(Mix_PlayingMusic(), 1);  // silenced, not stopped
    for (const auto& [name, effect] : m.sounds) EXPECT_EQ(effect->chunk()->volume, 32) << name;

    // Music off: a new start does nothing.
    m.play_music("menu");
    // The stream is untouched: with music off, play_music() returns before it replaces anything.
    EXPECT_EQ(m.music_stream(), stream);

    other.music_enabled = true;
    other.sound_enabled = false;
    // Volumes live in the mixer and the chunks, so the changed switches reach them only through
    // this call. Music returns to 0.5 * 128 = 64, and the effects go to 0.
    m.update_settings(other);
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    for (const auto& [name, effect] : m.sounds) EXPECT_EQ(effect->chunk()->volume, 0) << name;
    m.play_sound("draw");
    EXPECT_EQ(Mix_Playing(-1), 0);
}

// The two ways a mixer fails to open: no usable audio driver, and a device that
// refuses to open.
class SilentAudioTest : public AudioTest, public ::testing::WithParamInterface<int> {};

// A mixer that cannot open must leave a manager whose calls all do nothing, with one warning at
// the start and no further noise. The parameter picks the failure: 0 names a driver that does not
// exist, 1 uses the disk driver with an output path it cannot write to.
TEST_P(SilentAudioTest, FailedMixerRunsSilently) {
    const bool no_driver = GetParam() == 0;
    fs::create_directories(dir.path() / "blocked");
    // Overrides the fixture's dummy driver until the end of this test.
    ScopedEnv driver("SDL_AUDIODRIVER", no_driver ? "no_such_audio_driver" : "disk");
    // A directory where the disk driver's output file must go.
    ScopedEnv out("SDL_DISKAUDIOFILE", (dir.path() / "blocked").c_str());
    put_file("assets/sounds/card_place.wav", small_wav(100));
    put_file("assets/music/menu.wav", small_wav(100));

    logging::ScopedCapture capture;
    auto& m = make();
    EXPECT_FALSE(m.mixer_available);
    // The warning and one failed effect load. The menu music adds no line, since it is not tried
    // without a mixer.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0], "WARNING:root:音频初始化失败，将使用静音模式");
    // The load of the existing effect file is refused by the closed mixer.
    EXPECT_EQ(capture.lines()[1].rfind("ERROR:root:加载音效失败 card_place: ", 0), 0u)
        << capture.lines()[1];
    ASSERT_EQ(m.sounds.size(), 9u);
    // The nine names are still there with empty effects, so looking one up by name stays valid.
    for (const auto& [name, effect] : m.sounds) EXPECT_FALSE(effect) << name;
    EXPECT_FALSE(m.current_music);
    // The file lookup does not depend on the mixer, so the path is still recorded.
    EXPECT_EQ(m.music_files.at("menu"), "assets/music/menu.wav");

    capture.clear();
    m.play_sound("card_place");
    m.play_music("menu");
    m.stop_music();
    EXPECT_FALSE(m.current_music);
    GameSettings other;
    other.music_volume = 0.1;
    m.update_settings(other);
    EXPECT_EQ(&m.settings.get(), &other);
    EXPECT_DOUBLE_EQ(m.music_volume, 0.1);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_EQ(m._create_default_sound("card_place"), nullptr);
    // An empty melody is logged as a failure when the mixer is open; here the missing mixer is
    // noticed first and nothing is logged.
    EXPECT_EQ(m._create_melody_sound({}), nullptr);
    EXPECT_TRUE(capture.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(BothFailures, SilentAudioTest, ::testing::Values(0, 1));

// _melody_impl() throws, and _create_melody_sound() turns that into one warning and a null effect,
// so a bad melody cannot stop the program.
TEST_F(AudioTest, MelodyFailuresAreLoggedOnceAndGiveNothing) {
    auto& m = make();
    // Capturing starts after make(), so lines logged during construction would not be counted.
    logging::ScopedCapture capture;
    EXPECT_EQ(m._create_melody_sound({}), nullptr);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].rfind("WARNING:root:生成旋律音效失败（改用静音）：", 0), 0u);
    EXPECT_GT(capture.lines()[0].size(),
              std::string("WARNING:root:生成旋律音效失败（改用静音）：").size());

    capture.clear();
    EXPECT_EQ(m._create_melody_sound({440, 550, 660}, 0.1), nullptr);  // 1470-sample notes
    EXPECT_EQ(capture.count("生成旋律音效失败（改用静音）："), 1u);
    EXPECT_THROW(m._melody_impl({440, 550, 660}, 0.1), std::invalid_argument);

    // 0.2 s is 8820 frames, shared by two notes: 4410 frames each at four bytes a frame.
    auto ok = m._create_melody_sound({440, 880}, 0.2);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->chunk()->alen, 2u * 4410 * 4);
    EXPECT_EQ(m._create_default_sound("unknown"), nullptr);
}

// In a browser build the manager does not open the mixer itself but relies on the host having done
// so. Both states are tried, first closed and then open, with sound files present that must be
// ignored.
TEST_F(AudioTest, BrowserBuildSynthesisesEverythingAndPlaysNoMusic) {
    web::ScopedBrowserBuild browser;
    put_file("card_place.wav", small_wav(100));
    put_file("assets/music/menu.mp3", small_wav(100));

    // Nobody opened the mixer: the effects cannot be made.
    {
        logging::ScopedCapture capture;
        AudioManager m(settings);
        EXPECT_TRUE(m.is_web);
        // The flag is set although the mixer is closed, so here it does not prove that sound can
        // be made.
        EXPECT_TRUE(m.mixer_available);
        EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(m.sounds.size(), 9u);
        for (const auto& [name, effect] : m.sounds) EXPECT_FALSE(effect) << name;
        // This is the only line: effects that cannot be made on the closed mixer are not reported
        // one by one.
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"INFO:root:Web环境：使用默认音效"});
    }

    // The host's audio is open: nine synthesised effects, files never read.
    ASSERT_EQ(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 512), 0) << Mix_GetError();
    logging::ScopedCapture capture;
    auto& m = make();
    EXPECT_TRUE(m.music_files.empty());
    EXPECT_TRUE(m.sound_files.empty());
    ASSERT_EQ(m.sounds.size(), 9u);
    for (const auto& [name, effect] : m.sounds) ASSERT_TRUE(effect) << name;
    // 8820 frames are the synthesised length; the file of the same name has only 100.
    EXPECT_EQ(m.sounds.at("card_place")->chunk()->alen, 8820u * 4);

    // Started at construction: the type is kept and the volume set, nothing plays.
    EXPECT_EQ(m.current_music, "menu");
    EXPECT_EQ(Mix_VolumeMusic(-1), 89);
    EXPECT_EQ(Mix_PlayingMusic(), 0);
    EXPECT_EQ(m.music_stream(), nullptr);
    // Set directly on the manager, and taken up by the next play_music(): 0.5 * 128 = 64.
    m.music_volume = 0.5;
    m.play_music("endless");
    EXPECT_EQ(m.current_music, "endless");
    EXPECT_EQ(Mix_VolumeMusic(-1), 64);
    m.stop_music();
    EXPECT_FALSE(m.current_music);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"INFO:root:Web环境：使用默认音效"});
}

// A synthesised effect is made straight in the format the mixer runs at: as it
// is at 44100 Hz, 16-bit stereo, and converted when the mixer opened otherwise.
TEST_F(AudioTest, SynthesisedEffectsAreMadeInTheMixersOwnFormat) {
    // No manager is built in this test, so it starts SDL's audio and opens the mixer itself.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
    std::vector<std::int16_t> samples(4410 * 2, 8000);  // 0.1 s, constant
    struct Case {
        int frequency;
        Uint16 format;
        int channels;
        // At 22050 Hz mono, 0.1 s is 2205 frames of two bytes; as stereo floats at 44100 Hz it is
        // 4410 frames of eight bytes.
        Uint32 bytes;  // of the chunk
    };
    const Case cases[] = {{44100, AUDIO_S16SYS, 2, 4410 * 4},
                          {22050, AUDIO_S16SYS, 1, 2205 * 2},
                          {44100, AUDIO_F32SYS, 2, 4410 * 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frequency);
        ASSERT_EQ(Mix_OpenAudio(c.frequency, c.format, c.channels, 512), 0) << Mix_GetError();
        int frequency = 0, channels = 0;
        Uint16 format = 0;
        ASSERT_NE(Mix_QuerySpec(&frequency, &format, &channels), 0);
        // The checks below rest on the mixer running in the requested format, so it is confirmed
        // first.
        ASSERT_EQ(frequency, c.frequency);
        ASSERT_EQ(format, c.format);
        const auto effect = SoundEffect::from_samples(samples);
        ASSERT_TRUE(effect);
        const Mix_Chunk* chunk = effect->chunk();
        // SDL_mixer frees the sample buffer together with the chunk only when this is 1.
        EXPECT_EQ(chunk->allocated, 1);
        // from_samples() leaves the volume at its maximum; the manager applies the settings'
        // volume afterwards.
        EXPECT_EQ(chunk->volume, MIX_MAX_VOLUME);
        // A resampler may round the length by a frame or so.
        EXPECT_NEAR(static_cast<double>(chunk->alen), c.bytes, 16.0);
        if (c.format == AUDIO_S16SYS) {
            const auto* v = reinterpret_cast<const std::int16_t*>(chunk->abuf);
            const std::size_t n = chunk->alen / 2;
            EXPECT_NEAR(v[n / 2], 8000, 40);  // the middle of the constant (the resampler's gain)
            if (c.channels == 2) {
                EXPECT_EQ(std::vector<std::int16_t>(v, v + n), samples);
            }
        } else {
            const auto* v = reinterpret_cast<const float*>(chunk->abuf);
            // A float takes four bytes, so alen / 8 is the index of the middle one. 8000 / 32768
            // is about 0.244.
            EXPECT_NEAR(v[chunk->alen / 8], 8000 / 32768.0, 1e-3);
        }
        // Closing lets the next case open the mixer in its own format. The effect is still held at
        // this point and is released just after.
        Mix_CloseAudio();
    }
}

// Put off for the first frame: nothing is synthesised at construction, the
// rest comes after the first frame, and an effect played before that is made
// at its first use and plays at once; the effects and volumes are the same.
TEST_F(AudioTest, DeferredSynthesisComesAfterTheFirstFrameOrAtFirstUse) {
    settings.sound_volume = 0.25;
    manager = std::make_unique<AudioManager>(settings, /*defer_synthesis=*/true);
    AudioManager& m = *manager;
    // All nine effects wait, as there are no files. Their names are already in sounds, with
    // nothing behind them.
    ASSERT_EQ(m.pending_synthesis.size(), 9u);
    for (const auto& [name, effect] : m.sounds) EXPECT_FALSE(effect) << name;

    m.play_sound("button_click");
    ASSERT_TRUE(m.sounds.at("button_click"));
    EXPECT_EQ(Mix_Playing(-1), 1) << "played at its first use";
    // The effect made on demand leaves the waiting list, so the later pass does not make it again.
    EXPECT_EQ(m.pending_synthesis.size(), 8u);
    EXPECT_EQ(chunk_samples(m.sounds.at("button_click")->chunk()), synth::tone(330, 0.1));

    m.after_first_frame();
    EXPECT_TRUE(m.pending_synthesis.empty());
    ASSERT_EQ(m.sounds.size(), 9u);
    for (const auto& [name, effect] : m.sounds) {
        ASSERT_TRUE(effect) << name;
        EXPECT_EQ(effect->chunk()->volume, 32) << name;  // 0.25 on the mixer's scale
    }
    EXPECT_EQ(chunk_samples(m.sounds.at("achievement")->chunk()),
              synth::melody({523, 659, 784, 1046}, 1.0));
    m.after_first_frame();  // nothing left to do
    EXPECT_TRUE(m.pending_synthesis.empty());
}

// Effect files are still loaded at once; only synthesis waits.
TEST_F(AudioTest, DeferredSynthesisLeavesEffectFilesLoadedAtOnce) {
    put_file("assets/sounds/draw.wav", small_wav(8820));
    manager = std::make_unique<AudioManager>(settings, /*defer_synthesis=*/true);
    // Synthesis has not run yet, so an effect that is present now must come from the file.
    ASSERT_TRUE(manager->sounds.at("draw"));
    EXPECT_EQ(manager->sounds.at("draw")->chunk()->alen, 8820u * 4);
    // The loaded effect was not put on the waiting list.
    EXPECT_EQ(manager->pending_synthesis.size(), 8u);
}

TEST_F(AudioTest, EffectsOutliveAClosedMixer) {
    auto& m = make();
    ASSERT_TRUE(m.sounds.at("win"));
    // The effect is still playing when the mixer closes, so its chunk is in use on a channel at
    // that moment.
    m.play_sound("win");
    while (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) Mix_CloseAudio();
    // Releasing every effect now must neither call into the closed mixer nor leak
    // (the sanitizer build checks both).
    manager.reset();
    SUCCEED();
}

// What the mixer actually sent to the device, captured by SDL's disk driver.
struct CaptureCase {
    // Also the name of the test instance, so it may hold only letters, digits and underscores.
    const char* label;
    bool sound_enabled;
    double sound_volume;
    // Whether non-zero samples are expected in the device's output.
    bool audible;
};

class DiskCaptureTest : public AudioTest, public ::testing::WithParamInterface<CaptureCase> {};

// The disk driver writes what the mixer sends to a raw file. The test plays one effect, closes the
// device and counts the samples that are not zero.
TEST_P(DiskCaptureTest, PlayedEffectReachesTheDevice) {
    const auto& c = GetParam();
    const std::string raw = dir.file("out.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv out("SDL_DISKAUDIOFILE", raw.c_str());
    // Without music the effect is the only possible source of non-zero samples.
    settings.music_enabled = false;
    settings.sound_enabled = c.sound_enabled;
    settings.sound_volume = c.sound_volume;
    auto& m = make();
    ASSERT_TRUE(m.mixer_available);
    m.play_sound("card_place");
    // The device takes its data on its own thread, so the test waits well beyond the effect's 0.2
    // s.
    SDL_Delay(500);
    // The file is read only after the manager is gone and the device closed, when nothing writes
    // to it any more.
    manager.reset();
    while (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) Mix_CloseAudio();

    const std::string bytes = testing::read_file(raw);
    // The device ran long enough to take the whole 0.2 s effect.
    ASSERT_GE(bytes.size(), 8820u * 4) << c.label;
    std::size_t loud = 0;
    // Steps through whole 16-bit samples; i + 1 keeps a stray last byte from being read as one.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::int16_t s;
        std::memcpy(&s, bytes.data() + i, 2);
        if (s != 0) ++loud;
    }
    if (c.audible)
        EXPECT_GT(loud, 1000u) << c.label;
    else
        EXPECT_EQ(loud, 0u) << c.label;
}

// The switch and the volume must each be able to silence an effect alone: one case has the switch
// off at 0.8, the other has it on at volume 0.
INSTANTIATE_TEST_SUITE_P(Volumes, DiskCaptureTest,
                         ::testing::Values(CaptureCase{"on", true, 0.8, true},
                                           CaptureCase{"switched_off", false, 0.8, false},
                                           CaptureCase{"volume_zero", true, 0.0, false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quillbrook
