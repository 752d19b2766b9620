// The crash dialog's executable resources on a program of their own: Debian
// has no Qt for mingw, so the dialog itself is not built for Windows here.
int main()
{
    return 0;
}
