/* end_session.exe TITLE
 *
 * Ends the session for a Windows program's window the way Windows does at a
 * logout: sends it WM_QUERYENDSESSION, then WM_ENDSESSION saying that the
 * session does end. Both are sent, not posted, as the system sends them, so a
 * program sees them only in its window procedure.
 *
 * The window is the one visible top-level window of SDL's class titled TITLE.
 * Once it is found, prints "ready" and waits for a line on standard input, so
 * that the helper can be started (and Wine's start paid for) ahead of the
 * moment it acts. Then prints what each message returned.
 *
 * Exits 0 once WM_ENDSESSION has returned, 1 on error (no such window, or two,
 * a message not taken within 10 s, standard input ended before the line), 2
 * on bad usage.
 */
#include <windows.h>
#include <stdio.h>
#include <string.h>

struct search {
    const char *title;
    HWND found;
    int count;
};

static BOOL CALLBACK match_window(HWND window, LPARAM data)
{
    struct search *search = (struct search *)data;
    char class_name[64];
    char title[256];
    if (!IsWindowVisible(window))
        return TRUE;
    if (GetClassNameA(window, class_name, (int)sizeof class_name) == 0 ||
        strcmp(class_name, "SDL_app") != 0)
        return TRUE;
    GetWindowTextA(window, title, (int)sizeof title);
    if (strcmp(title, search->title) == 0) {
        search->found = window;
        search->count++;
    }
    return TRUE;
}

static int send_message(HWND window, UINT message, WPARAM w, LPARAM l, const char *name)
{
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutA(window, message, w, l, SMTO_ABORTIFHUNG, 10000, &answer) == 0) {
        fprintf(stderr, "end_session: %s was not taken (error %lu)\n", name, GetLastError());
        return 0;
    }
    printf("%s returned %llu\n", name, (unsigned long long)answer);
    fflush(stdout);
    return 1;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: end_session TITLE\n");
        return 2;
    }
    struct search search = {argv[1], NULL, 0};
    EnumWindows(match_window, (LPARAM)&search);
    if (search.count != 1) {
        fprintf(stderr, "end_session: %d windows titled %s\n", search.count, argv[1]);
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    char line[16];
    if (fgets(line, (int)sizeof line, stdin) == NULL) {
        fprintf(stderr, "end_session: no go-ahead\n");
        return 1;
    }
    if (!send_message(search.found, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, "WM_QUERYENDSESSION"))
        return 1;
    if (!send_message(search.found, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, "WM_ENDSESSION"))
        return 1;
    return 0;
}
