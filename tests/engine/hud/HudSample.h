/*
 * Fills a view state field by field, with no world behind it, so layouts and golden frames built
 * from it change only with this data or the drawing code. Language is stored and picks the title;
 * the other strings stay English in every language.
 */
#pragma once

// A HUD snapshot that looks like a match in progress, for layout tests and the offscreen renders.

#include "engine/hud/VistrelHUDViewState.h"

namespace hudtest {

inline VistrelHUDViewState sampleState(VistrelLanguage language = VistrelLanguage::english) {
  VistrelHUDViewState s;
  s.language = language;
  s.gameTitle = language == VistrelLanguage::hindi ? "ग्लोमहोल्ड" : "GLOAMHOLD";
  s.lensBadge = "32mm f/2.4";
  s.modePills = {{0, "Co-op", true}, {1, "Versus", false}, {2, "Solo", false}};
  s.players = {{0, "Ember Knight", "HP 12/12 · AP 2", {0.96f, 0.52f, 0.22f}, true},
               {1, "Rune Warden", "HP 9/10 · AP 3", {0.36f, 0.72f, 0.98f}, true}};
  s.activePlayerIndex = 0;
  // winnerName stays unset, so the view shows hud.dock; the victory test sets it and expects
  // hud.victory instead.
  s.bannerHeadline = "The Ember Knight storms the Lantern Hall";
  s.bannerSubline = "Brass door breached · two ghouls stir in the dark";
  s.leftHeadline = "Chamber 2 of 4";
  s.leftSubline = "Shrine unclaimed · 3 chests left";
  s.tacticalButtons = {{1, "Move", "1 AP", true, true},
                       {2, "Open Door", "1 AP", true, false},
                       {3, "Loot", "Adjacent", false, false},
                       {4, "Guard", "Ends turn", true, false}};
  s.primaryTitle = "Attack Ghoul";
  s.primarySubtitle = "Throw 2d6 · hits on 7+";
  s.canPrimary = true;
  // Set directly, without the one-to-six clamp applied when building from a world.
  s.dieFace = 5;
  return s;
}

}  // namespace hudtest
