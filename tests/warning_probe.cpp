// Built only by the test that shows a warning fails the build: an unused variable.
int probe()
{
    int unused = 0;
    return 1;
}
