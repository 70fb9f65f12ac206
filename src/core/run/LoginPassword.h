#pragma once

#include <QString>

struct DeploymentSettings;

// The password a run logs in with: the typed password, trimmed, followed by
// the deployment's password suffix when the "web" switch is on. Made once
// from its three inputs, and nothing changes it afterwards.
QString login_password(const DeploymentSettings &settings, const QString &typed, bool web);
