#pragma once

// What Qt Quick still keeps of the views' pictures once their windows are gone.
namespace ScenePictures {

// Drops the pictures no item shows any more from Qt Quick's picture cache, together with
// the textures the scene graph made of them. Call it once the views' windows are deleted
// and before the application object goes. The software scene graph (no GPU: the offscreen
// and Xvfb runs) keeps a texture for every cached picture in its render context until a
// later frame's sync, and deletes that context at exit with the textures still in it.
void release();

} // namespace ScenePictures
