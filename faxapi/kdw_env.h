// The fax server's environment library: its folders and its own settings.
// Folders come without a final backslash, as CP932 text.
#pragma once

extern "C" {

// The fax server's program folder (fax engine, version viewer, manual, help, terms
// of use). Result not tested by callers.
int KdwEnvGetProgramFolder(char* buf, int size);
// The folder that holds INIFILE. Non-zero on success.
int KdwEnvGetSettingsRoot(char* buf, int size);
// The data folder (record files, the work folder CRV). Non-zero on success.
int KdwEnvGetDataFolder(char* buf, int size);
// A fax-server setting as text, or the default when absent; NUL-terminated within size.
int KdwEnvGetString(const char* section, const char* key, const char* defaultValue, char* buf, int size);
// A fax-server setting as an integer, or the default.
int KdwEnvGetInt(const char* section, const char* key, int defaultValue);
// Stores a fax-server setting.
int KdwEnvWriteString(const char* section, const char* key, const char* value);
// The job spool folder. Result not tested by callers.
int KdwEnvGetSpoolFolder(char* buf, int size);

}
