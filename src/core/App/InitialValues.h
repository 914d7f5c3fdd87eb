/*
 * Supplies compile-time constants, grouped in structs that serve as namespaces and are read as,
 * for example, PeekQueue::nextID. SpringTuning is the exception: it is a real value type, whose
 * instances DesktopMotion holds. Nothing here changes at run time. Several groups repeat one
 * another's values without being linked, as the three lyrics records do, so a change to one has to
 * be carried to the others by hand.
 */
#pragma once
// Starting values of the core records, so that every area creates them in the
// same state. Each record's own header uses these as default member
// initialisers. Only properties that start at a value are listed; a property
// that starts absent or empty is a default-constructed std::optional or
// container in its record. Enumeration cases are given by case name.
#include <array>
#include <limits>
#include <string_view>

namespace tolvin::InitialValues {

// Serves as a "has not happened yet" time. Any finite time minus this is plus infinity, so a test
// for enough time since the last event passes at the first event without an extra flag.
inline constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
// Greater than any finite number, so taking the minimum with a first real value yields that value.
inline constexpr double plusInfinity = std::numeric_limits<double>::infinity();

// Island model and controller
struct SwipePager {
    // A starting value of 0 would instead look like a step made at time zero.
    static constexpr double lastWheelStep = minusInfinity;
    static constexpr double travelX = 0, travelY = 0;
    static constexpr bool firedThisGesture = false;
};
struct PeekQueue {
    // Starts at 1, which leaves 0 outside the ids counted up from here.
    static constexpr int nextID = 1;
    static constexpr double currentUntil = 0;
};
struct SideVolumeMotion {
    static constexpr double velocity = 0, glow = 0, glowTarget = 0;
};

// Lyrics lookup and timing
struct LyricsCache {
    // In seconds: 90 x 86400 = 7776000. The negative lifetime is a ninetieth of it.
    static constexpr double positiveLifetime = 7776000;  // 90 days
    static constexpr double negativeLifetime = 86400;    // one day
};
struct PlaybackClock {
    static constexpr double duration = 0, offset = 0, anchorPosition = 0, anchorTime = 0, correction = 0;
    static constexpr int seekCount = 0;
    static constexpr bool isPlaying = false, provisional = false;
};

// Lyrics looks and layouts
struct StarLayoutStyle {
    static constexpr double emphasis = 2.6;
    static constexpr double ringRadius = 13;
    static constexpr double labelGap = 4;
    static constexpr double spacing = 8;
    static constexpr int maxWordsPerPage = 7;
    static constexpr double lean = 0.1;
    static constexpr double clusterWidth = 0.5;
    static constexpr double clusterHeight = 0.8;
};
struct WordStageWordState {
    static constexpr double visibility = 0, sung = 0, emphasis = 0, arrival = 0, dot = 0, progress = 0;
};
// LyricsStyleSettings repeats these starting values except frameGlow, and LyricsLook repeats a
// smaller set. Scale 1 is the neutral factor, while the other numbers are neutral at 0.
struct LyricsPreset {
    // Case names are plain text here, so the compiler does not notice a misspelt or renamed case;
    // the spelling must match the enumeration exactly.
    static constexpr std::string_view glyphs = "off";
    static constexpr std::string_view font = "system";
    static constexpr double textScale = 1;
    static constexpr double lens = 0, scatter = 0, lean = 0;
    static constexpr bool plate = false, coverInWords = false, sliceTear = false, frameGlow = false;
};
struct LyricsGlassPoolFade {
    static constexpr double away = plusInfinity;
    static constexpr double strength = 0;
};
struct BeatBars {
    // BeatDiduv starts the same way: the gap before the first beat is infinite, not measured from
    // time zero.
    static constexpr double lastBeat = minusInfinity;
    static constexpr int beats = 0;
};
struct BeatDiduv {
    static constexpr double lastBeat = minusInfinity;
    static constexpr double strength = 0, level = 0, travel = 0;
};
struct LyricsStyleSettings {
    static constexpr std::string_view style = "constellation";
    static constexpr std::string_view backdrop = "cover";
    static constexpr bool coverColours = true;
    static constexpr std::string_view glyphs = "off";
    static constexpr std::string_view font = "system";
    static constexpr double textScale = 1;
    static constexpr double lens = 0, scatter = 0, lean = 0;
    static constexpr bool coverInWords = false, plate = false, sliceTear = false;
    // customColours: a LyricsColourChoice with text, highlight and secondary absent.
};
struct LyricsLook {
    static constexpr std::string_view glyphs = "off";
    static constexpr std::string_view font = "system";
    static constexpr double textScale = 1;
    static constexpr double scatter = 0, lean = 0;
    static constexpr bool plate = false, sliceTear = false;
};

// Face unlock
struct FaceMatchTally {
    static constexpr int misses = 0;
};
struct FaceScanTiming {
    static constexpr int frames = 0;
};
struct FaceUnlockEpisode {
    static constexpr int scansStarted = 0;
    static constexpr bool typed = false, scanning = false;
};
struct FaceScanRun {
    static constexpr std::string_view outcome = "going";
};

// Audio capture and equalizer
struct BiquadState {
    static constexpr double s1 = 0, s2 = 0;
};
struct EQSettings {
    static constexpr std::string_view presetID = "flat";
    // The empty braces set all ten gains to 0.
    static constexpr std::array<double, 10> customGains = {};  // EQLayout.flat
    static constexpr double preamp = 0;
};
// EQCoefficientBank.identity: these values in every one of its sixteen lanes.
struct EQCoefficientBank {
    // The size of each lane array must agree with this number, as the identity bank fills every
    // lane.
    static constexpr int lanes = 16;
    static constexpr double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // A factor, so the neutral value is 1: a sample of 0.25 stays 0.25. EQSettings::preamp is
    // neutral at 0 and is on another scale, so the two must not be copied into each other.
    static constexpr double preamp = 1;
    static constexpr int bandCount = 0;
};
struct EQProcessor {
    // The mailbox starts with the identity bank, level 1 and every generation at 0;
    // current, rampFrom and target are the identity bank.
    static constexpr double mailboxLevel = 1;
    static constexpr bool mailboxLevelImmediate = false;
    static constexpr int rampPosition = 512;
    // Start, present value and target are equal, so a blend between them gives 1 at any ramp
    // position and no level change is heard at the start.
    static constexpr double level = 1, levelFrom = 1, levelTarget = 1;
    static constexpr int levelPosition = 1024;
    static constexpr long long counters = 0;  // blocks, softClips, heardBlocks
    // These match the mailbox generations, which also start at 0, so the first comparison finds
    // nothing new. Starting only one side elsewhere would look like a waiting change.
    static constexpr long long seenBank = 0, seenLevel = 0, seenReset = 0;
};

// Screen glow and headphones
struct GlowSettings {
    static constexpr std::string_view style = "edges";
    static constexpr std::string_view mode = "beat";
    static constexpr double brightness = 0.8;
    static constexpr double thickness = 0.5;
    static constexpr double motion = 0.5;
    // Two hex digits per channel: FF, B3 and 47 are 255, 179 and 71.
    static constexpr std::string_view defaultFirst = "#FFB347";   // read with PaletteColor(hex:)
    static constexpr std::string_view defaultSecond = "#FF6B3D";
    static constexpr bool useCoverColors = true, onLockScreen = true, wholeMac = false;
};
struct GlowEnvelope {
    static constexpr double fadeOut = 1.2;
    static constexpr double idleAfter = 3;
    static constexpr double lastBeatStrength = 0, smoothedLevel = 0;
};
struct RunnerSwell {
    static constexpr double attack = 0.04;
};
// fall is 7.5 times rise (0.6 / 0.08), so the two directions are deliberately unequal and cannot
// share one constant.
struct RunnerLevel {
    static constexpr double rise = 0.08;
    static constexpr double fall = 0.6;
    static constexpr double value = 0;
};

// Wallpaper engine
struct ChromeLook {
    // The list shares one type, so whole numbers such as terraces and maxPaintHeight are doubles
    // too and need a conversion where an integer is wanted.
    static constexpr double relief = 0.045, terraces = 6, terraceMix = 0.15, bulge = 0.18, bevel = 0.006,
                            filmBase = 260, filmRange = 220, filmFrequency = 2.2, iridescence = 0.9, tint = 0.72,
                            legibility = 0.85, exposure = 1.2, camera = 1.6, softbox = 4.2, strips = 3.2,
                            horizon = 1.1, liquid = 0.3, cavity = 0.35, colourLevel = 1.2, warmth = 0.4,
                            vignette = 0.16, maxPaintHeight = 1200;
};
struct OilPaintLook {
    // The paint looks reuse names with different values: maxPaintHeight is 1600 here, 1200 in
    // SwirlPaintLook and 1000 in WatercolourLook. Always read them through the look being drawn.
    static constexpr double brush = 0.0062, backgroundBrush = 1.9, alpha = 1, sharpness = 8, hardness = 160,
                            strokeWidth = 2.4, strokeAspect = 3, strokeColour = 0.65, bristle = 0.0009,
                            impasto = 1.4, lightAzimuth = 135, lightElevation = 36, ambient = 0.38, gloss = 0.07,
                            canvasPeriod = 0.0026, canvasDepth = 0.3, richness = 0.12, flow = 0.85, vignette = 0.1,
                            maxPaintHeight = 1600;
};
struct SwirlPaintLook {
    static constexpr double strokeWidth = 0.0105, broadWidth = 1.75, fineWidth = 0.6, aspect = 3.1, eddy = 0.075,
                            curl = 1, structure = 0.85, drift = 0.42, tensorSigma = 0.011, jitter = 0.075,
                            hueJitter = 0.16, chroma = 0.12, impasto = 1.7, bristle = 0.0011, lightAzimuth = 128,
                            lightElevation = 32, ambient = 0.3, gloss = 0.09, ground = 0.32, richness = 0.1,
                            broken = 0.18, canvasPeriod = 0.0028, canvasDepth = 0.35, vignette = 0.12,
                            maxPaintHeight = 1200;
};
struct WatercolourLook {
    static constexpr double smoothing = 0.0042, smoothingRange = 0.075, levels = 6, stepSoftness = 0.2,
                            blur = 0.0026, edgeDarkening = 1.1, bleed = 0.0042, wetScale = 0.16, turbulence = 0.3,
                            granulation = 0.3, paperScale = 0.0032, paperDepth = 3, fibre = 0.35, highlight = 0.8,
                            density = 0.8, maxDensity = 2.6, chroma = 0.1, bloom = 1, pencil = 0.55,
                            lineThreshold = 0.045, wobble = 0.0012, reach = 0.24, inset = 0.9, lift = 0.16,
                            lightAzimuth = 125, lightElevation = 40, vignette = 0.04, maxPaintHeight = 1000;
    // Channels run from 0 to 1. In eight bits this is about 246, 243, 236, an off-white slightly
    // short of blue.
    static constexpr std::array<double, 3> paperColour = {0.965, 0.952, 0.925};
};
struct WallpaperWork {
    static constexpr bool isRunning = false;
};

// Wallpaper transitions and gallery
struct WallpaperTransitionClock {
    static constexpr bool held = false;
};

// Desktop scene
struct DesktopSpring {
    // Value equals target and velocity is 0, so the spring is at rest and the first step moves
    // nothing.
    static constexpr double value = 0, velocity = 0, target = 0;
};
// Has no defaults, and braces fill it in order: {0.95, 0.86} means response 0.95 and damping ratio
// 0.86. Swapping the members would silently change every tuning below. It must be defined before
// DesktopMotion, whose constants need the complete type.
struct SpringTuning {
    double response;
    double dampingRatio;
};
// A damping ratio of 1 settles without passing the target; below 1 it overshoots. From rest,
// `appear` at 0.68 passes its target by about 5 percent, `slide` at 0.78 by about 2, and `swing`
// at 0.86 by about half a percent.
struct DesktopMotion {
    static constexpr SpringTuning swing{0.95, 0.86};
    static constexpr SpringTuning lift{0.32, 1};
    static constexpr SpringTuning groove{1.2, 1};
    static constexpr SpringTuning slide{0.85, 0.78};
    static constexpr SpringTuning energy{1.4, 1};
    static constexpr SpringTuning glow{0.5, 1};
    static constexpr SpringTuning appear{0.55, 0.68};
    static constexpr bool flows = true;
    static constexpr double turn = 0, speed = 0, phase = 0;
};

// Listening diary
struct WeekRecapDay {
    static constexpr double minutes = 0;
};

// Tools, shelf and system watchers
struct MirrorPolicy {
    // A case name as text, distinct from a refusal: nothing has been learnt about access yet.
    static constexpr std::string_view access = "unknown";
    static constexpr bool requested = false, islandOpen = false;
};
struct FocusTracker {
    static constexpr bool pendingOn = false;
};

}  // namespace tolvin::InitialValues
