// hold_open FILE PROGRAM [ARGS...]: runs PROGRAM while FILE is open here for reading, shared
// for reading and writing but not for deleting, as an editor or a viewer may hold it. Exits
// with the program's status.
#include <windows.h>

#include <process.h>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 100;
    const HANDLE held = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return 101;
    const intptr_t status = _spawnv(_P_WAIT, argv[2], argv + 2);
    CloseHandle(held);
    return int(status);
}
