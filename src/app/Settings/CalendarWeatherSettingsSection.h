#pragma once
// The calendar and weather cards of the Island page: the switches, calendar access and the
// calendars shown, the place of the forecast and whether the weather colours the island. Every
// value lives in the two services; the section keeps only the city being typed.
#include <memory>

#include "app/Calendar/CalendarService.h"
#include "app/SettingsKit/SettingsKit.h"
#include "app/Weather/WeatherService.h"

namespace tolvin {

View CalendarWeatherSettingsSection(std::shared_ptr<CalendarService> calendar, std::shared_ptr<WeatherService> weather);

// The city text as the "Set" button reads it: blank when only spaces and tabs remain.
bool cityIsBlank(const std::string& text);

}  // namespace tolvin
