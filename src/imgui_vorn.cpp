// Placeholder: the application object replaces this file.
