#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"
#include "studio/coop/KezLiveMultipeerCoopManagerV1170.h"
#include "studio/raidmaps/KezCloudKitUGCBrowserStoreV1175.h"

// The co-op and raid-map sheet: a co-op lobby tab (host or join a room by code, proximity voice,
// the squad) and a community raid-map tab (deploy a listed map or clear the deployed one). It is
// the only entry to the co-op manager and the raid-map store. The host presents it, re-renders it
// when either object's objectWillChange fires, and dismisses it when onDismiss is called.
//
// Main thread only. The view keeps its tab and the room field's text for as long as it lives.
class KezMurkfallCoopAndUGCSheetV1175 {
 public:
  static constexpr double kMinWidth = 520;
  static constexpr double kMinHeight = 460;

  // Bound to the process-wide manager and store.
  KezMurkfallCoopAndUGCSheetV1175(std::function<void(const KezUGCRaidMapRecordV1175&)> onDeployMap,
                                  std::function<void()> onDismiss);
  // Bound to the given ones (tools and tests).
  KezMurkfallCoopAndUGCSheetV1175(std::shared_ptr<KezLiveMultipeerCoopManagerV1170> coop,
                                  std::shared_ptr<KezCloudKitUGCBrowserStoreV1175> ugc,
                                  std::function<void(const KezUGCRaidMapRecordV1175&)> onDeployMap,
                                  std::function<void()> onDismiss);

  platform::ui::View body();

  int selectedTab() const { return state_->selectedTab; }
  void setSelectedTab(int tab) { state_->selectedTab = tab; }
  const std::string& roomInput() const { return state_->roomInput; }
  // The room field's text as the player typed it.
  void setRoomInput(std::string text) { state_->roomInput = std::move(text); }

 private:
  struct State {
    int selectedTab = 0;
    std::string roomInput = "NYC-6AVE";
  };

  platform::ui::View header();
  platform::ui::View tabPicker();
  platform::ui::View coopLobbySection();
  platform::ui::View ugcBrowserSection();
  platform::ui::View mapCard(const KezUGCRaidMapRecordV1175& map);

  KezLiveMultipeerCoopManagerV1170* coopRaw_;
  KezCloudKitUGCBrowserStoreV1175* ugcRaw_;
  std::shared_ptr<KezLiveMultipeerCoopManagerV1170> coopOwned_;
  std::shared_ptr<KezCloudKitUGCBrowserStoreV1175> ugcOwned_;
  std::function<void(const KezUGCRaidMapRecordV1175&)> onDeployMap_;
  std::function<void()> onDismiss_;
  // Shared with the button actions the body builds, which may outlive one body.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};
