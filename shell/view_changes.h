#pragma once
// The views hear of every change to the song: the store's announcements,
// gathered over a burst, become the registry's broadcasts once the event
// loop runs again (so an edit of many events costs one repaint per view).
namespace quavero {

void SubscribeViewsToSongChanges();
void UnsubscribeViewsFromSongChanges();

} // namespace quavero
