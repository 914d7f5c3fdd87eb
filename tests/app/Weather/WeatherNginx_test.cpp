// The weather service against Debian's nginx serving the recorded forecast as a static file with
// "expires 1h", as a forecast service's front end would: the access log shows what was asked.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/Features/DefaultsFlagStore.h"
#include "app/Weather/WeatherService.h"
#include "core/Features/FeatureCatalog.h"
#include "platform/runtime/RunLoop.h"
#include "platform/runtime/VirtualTime.h"
#include "support/NginxServer.h"
#include "support/TempDir.h"
#include "support/HTTPTestSessions.h"

namespace tolvin::weather_nginx_test {

using platform::Date;

const char* kLocations = R"(
    location = /weatherapi/locationforecast/2.0/compact {
      if ($arg_lat = "35.69") { return 429; }
      default_type application/json;
      expires 1h;
      try_files /compact.json =404;
    })";

class WeatherNginx : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::NginxServer::available()) GTEST_SKIP() << "nginx or openssl is not installed";
        std::filesystem::create_directories(nginx.root());
        std::filesystem::copy_file(std::string(VANTOR_SOURCE_DIR) + "/tests/core/Weather/fixtures/compact_oslo.json",
                                   nginx.root() / "compact.json");
        ASSERT_TRUE(nginx.start()) << nginx.error();
        features->setEnabled(FeatureCatalog::weather, true);
        defaults->set(WeatherService::Keys::contact, platform::PlistValue("weather-ops@vantor.app"));
        LocationLookup::Options options;
        options.position = nullptr;
        options.gazetteerFolder = std::string(VANTOR_SOURCE_DIR) + "/tests/app/Weather/fixtures/zones";
        WeatherService::Environment env;
        env.locator = LocationLookup::make(options);
        env.currentCalendar = [] { return platform::text::Calendar::make("nb_NO", "Europe/Oslo"); };
        env.unitSetting = [] { return std::optional<std::string>(); };
        env.version = "9.9";
        env.zoneFile = dir / "localtime";
        const std::vector<std::string> hosts{ServiceHosts::metNorway};
        auto client = HTTPClient::make(HostPolicy({hosts.begin(), hosts.end()}, 10.0), "9.9",
                                       [this, hosts](platform::HTTPSessionConfiguration config) {
                                           return platform::HTTPTestSessions::make(
                                               std::move(config), {nginx.caCertificatePEM(), hosts, "127.0.0.1", nginx.port()});
                                       });
        service = WeatherService::make(features, defaults, client, env);
    }
    void TearDown() override {
        service.reset();
        nginx.stop();
    }
    // Runs what falls due up to the next fetch, then waits for the answer to land.
    bool nextFetch(std::size_t lines) {
        if (service->fetchDate() && *service->fetchDate() > vt.date()) vt.advance(*service->fetchDate() - vt.date());
        vt.runPending();
        return platform::RunLoop::main().runUntil(
            [&] { return nginx.accessLog().size() >= lines && !service->isLoading.get(); }, 20);
    }
    void choose(const std::string& city) {
        service->setCity(city);
        ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return !service->isLocating.get(); }, 10));
    }

    // nginx stamps Expires with the real clock: the virtual one starts there too.
    platform::VirtualTime vt{Date{std::floor(Date::now().secondsSince1970)}};
    testsupport::TempDir dir;
    testsupport::NginxServer nginx{"api.met.no", kLocations};
    std::shared_ptr<platform::UserDefaults> defaults = platform::UserDefaults::ephemeral("weather.nginx.test");
    std::shared_ptr<FeatureRegistry> features = std::make_shared<FeatureRegistry>(
        FeatureCatalog::all(), std::make_shared<DefaultsFlagStore>(defaults), [](const std::string&) { return true; });
    std::shared_ptr<WeatherService> service;
};

TEST_F(WeatherNginx, ConditionalFetchesAgainstARealServer) {
    service->start();
    choose("Oslo");
    ASSERT_TRUE(nextFetch(1));
    auto log = nginx.accessLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "200 \"GET /weatherapi/locationforecast/2.0/compact?lat=59.91&lon=10.75 HTTP/1.1\" "
                      "\"Vantor/9.9 (weather-ops@vantor.app)\" \"-\"");
    EXPECT_EQ(service->points.get().size(), 90u);
    // Expires an hour ahead: nothing is asked before it.
    ASSERT_TRUE(service->fetchDate());
    EXPECT_NEAR(*service->fetchDate() - vt.date(), 3600, 5);

    // After Expires the request carries the file's Last-Modified, and nginx answers 304.
    ASSERT_TRUE(nextFetch(2));
    log = nginx.accessLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].substr(0, 4), "304 ");
    EXPECT_EQ(log[1].find("\"-\""), std::string::npos) << log[1];
    EXPECT_EQ(service->points.get().size(), 90u);
    EXPECT_FALSE(service->failing.get());

    // A touched file has a new Last-Modified: the whole document comes again.
    const auto file = nginx.root() / "compact.json";
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(30));
    ASSERT_TRUE(nextFetch(3));
    log = nginx.accessLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].substr(0, 4), "200 ");
    EXPECT_FALSE(service->failing.get());

    // One latitude is throttled: 429, and the next try waits the hour.
    choose("Tokyo");
    ASSERT_TRUE(nextFetch(4));
    log = nginx.accessLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].substr(0, 4), "429 ");
    EXPECT_TRUE(service->failing.get());
    EXPECT_DOUBLE_EQ(*service->fetchDate() - vt.date(), 3600);
}

}  // namespace tolvin::weather_nginx_test
