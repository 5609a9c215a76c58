// The window layer of the platform: built out with the window, painting and dialog classes.
