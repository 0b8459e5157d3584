/* Preloaded in the sanitizer run: libraries stay loaded until the process ends. The
 * GL driver is unloaded as a window closes, and LeakSanitizer, which runs after that,
 * can no longer see the memory the driver still points to: it would report the
 * driver's own allocations as leaks of an unknown module. */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
