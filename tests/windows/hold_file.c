/* Holds a file open as another program would (an editor, a viewer, a backup, an indexer), with
 * the share mode given, until a line or the end comes on standard input.
 *   hold_file.exe PATH SHARE      SHARE: letters of r (read), w (write), d (delete), or "-"
 * Prints "held" once the file is open; status 1 when it cannot be opened. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: hold_file PATH SHARE\n");
    return 2;
  }
  DWORD share = 0;
  if (strchr(argv[2], 'r') != NULL) share |= FILE_SHARE_READ;
  if (strchr(argv[2], 'w') != NULL) share |= FILE_SHARE_WRITE;
  if (strchr(argv[2], 'd') != NULL) share |= FILE_SHARE_DELETE;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot open %s: error %lu\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  char line[16];
  (void)fgets(line, sizeof line, stdin);
  CloseHandle(file);
  return 0;
}
