// Placeholder until the DOS file services land.
#include "platform/dos_files.h"
#include "platform/devices.h"

void dos_files_start() {}
DosError dos_create(const std::string&, uint8_t, uint16_t*) { return dos_invalid_function; }
DosError dos_open(const std::string&, uint8_t, uint16_t*) { return dos_invalid_function; }
DosError dos_close(uint16_t) { return dos_invalid_function; }
DosError dos_read(uint16_t, void*, uint16_t, uint16_t*) { return dos_invalid_function; }
DosError dos_write(uint16_t, const void*, uint16_t, uint16_t*) { return dos_invalid_function; }
DosError dos_seek(uint16_t, int32_t, uint8_t, uint32_t*) { return dos_invalid_function; }
DosError dos_get_file_time(uint16_t, uint16_t*, uint16_t*) { return dos_invalid_function; }
DosError dos_set_file_time(uint16_t, uint16_t, uint16_t) { return dos_invalid_function; }
void dos_close_all() {}
DosError dos_delete(const std::string&) { return dos_invalid_function; }
DosError dos_rename(const std::string&, const std::string&) { return dos_invalid_function; }
DosError dos_get_attributes(const std::string&, uint16_t*) { return dos_invalid_function; }
DosError dos_set_attributes(const std::string&, uint16_t) { return dos_invalid_function; }
DosError dos_mkdir(const std::string&) { return dos_invalid_function; }
DosError dos_rmdir(const std::string&) { return dos_invalid_function; }
DosError dos_chdir(const std::string&) { return dos_invalid_function; }
DosError dos_get_current_directory(uint8_t, std::string*) { return dos_invalid_function; }
uint8_t dos_get_current_drive() { return 2; }
DosError dos_set_current_drive(uint8_t) { return dos_invalid_function; }
DosError dos_full_path(const std::string&, std::string*) { return dos_invalid_function; }
DosError dos_find_first(const std::string&, uint16_t, DosFindData*) { return dos_invalid_function; }
DosError dos_find_next(DosFindData*) { return dos_invalid_function; }
uint16_t dos_pack_date(int year, int month, int day) { return uint16_t((year - 1980) << 9 | month << 5 | day); }
uint16_t dos_pack_time(int hour, int minute, int second) { return uint16_t(hour << 11 | minute << 5 | second / 2); }
DosError dos_host_path(const std::string&, std::string*) { return dos_invalid_function; }
bool dos_path_of_host(const std::string&, std::string*) { return false; }
std::string dos_drive_table_text() { return ""; }
