#pragma once
// The program's entry: one instance per user, migration from the previous identity, install
// defaults, then the accessory application with its delegate.
namespace tolvin::TolvinApp {

// Seconds the GPU device is kept after the last surface that drew with it closed.
inline constexpr double gpuDeviceKeptSeconds = 30;

// Returns the exit status.
int main(int argc, char** argv);
void migrateFromTolvin();
void applyInstallDefaults();

}  // namespace tolvin::TolvinApp
